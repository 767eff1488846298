#pragma once
// A main window connected to the emulated instrument, for the run tests: the
// window reads no settings file, the program-wide working state is put back
// to its start values between tests, and widgets are found by object name.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "common/test_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "setup/settings_file.h"
#include "store/autosave.h"
#include "store/techniques.h"
#include "vqx_emulator.h"

namespace run_test {

// An emulated instrument whose run scripts send every frame as soon as it
// can go.
inline vqx::emulator_options at_once()
{
    vqx::emulator_options options;
    options.time_scale = 0.0;
    return options;
}

class fixture {
public:
    fixture()
    {
        reset_working_state();
        settings_file::use_path(settings_dir.filePath(QStringLiteral("none.ondvsettings")));
        QDir(autosave_folder()).removeRecursively();
    }
    ~fixture()
    {
        window.reset();
        emu.reset();
        settings_file::use_path(QString());
        qunsetenv(port_rule::env_variable);
    }
    fixture(const fixture&) = delete;
    fixture& operator=(const fixture&) = delete;

    // Starts the emulator, builds the window on its port and waits until the
    // instrument is identified. Returns false (after a failed check) otherwise.
    bool connect(const vqx::emulator_options& options = {})
    {
        emu = std::make_unique<vqx::vqx_emulator>(options);
        QString error;
        if (!emu->start(&error)) {
            qWarning() << "emulator:" << error;
            return false;
        }
        qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
        window = std::make_unique<MainWindow>();
        if (!emu->wait_for_command(command_code::device_info))
            return false;
        if (!QTest::qWaitFor([this] { return start_button()->isEnabled(); }, 5000))
            return false;
        emu->clear_frames();
        return true;
    }

    template <class T>
    T* widget(const char* name) const
    {
        return ondv_test::child<T>(window.get(), name);
    }
    QPushButton* start_button() const { return widget<QPushButton>("button_start"); }
    QComboBox* combo(const char* name) const { return widget<QComboBox>(name); }
    QDoubleSpinBox* number(const char* name) const { return widget<QDoubleSpinBox>(name); }
    QSpinBox* whole(const char* name) const { return widget<QSpinBox>(name); }
    QCheckBox* check(const char* name) const { return widget<QCheckBox>(name); }
    QCustomPlot* plot(const char* name) const { return widget<QCustomPlot>(name); }
    int plot_tab() const { return widget<QTabWidget>("plot_tab")->currentIndex(); }
    int progress() const { return widget<QProgressBar>("progressBar")->value(); }
    QString remaining() const { return widget<QLabel>("progress_time")->text(); }
    QString results_line() const { return widget<QListWidget>("results_bar")->item(0)->text(); }

    // Chooses the technique and clicks Start as the user does, and returns
    // once the instrument has read the start frame: an instrument sends
    // nothing of a run before (a start pressed while a stopped run's last
    // frames may still come goes out once they have passed).
    void start(int technique)
    {
        combo("protocol_box")->setCurrentIndex(technique);
        const technique_row* row = technique_of_page(technique);
        const int before = row ? emu->command_count(row->command) : 0;
        start_button()->click();
        if (row && start_button()->isChecked())
            QVERIFY(emu->wait_for_command(row->command, before + 1));
    }

    bool invoke(const char* slot) { return QMetaObject::invokeMethod(window.get(), slot); }

    // Writes reply frames to the program during a run and returns once it
    // has handled them: a device-information frame behind them marks the end.
    // During a run the program takes one only as the answer to its own
    // request, so the fixture marks one as asked. Not for frames outside a
    // run, where the receive loop drops whatever follows a data frame.
    bool inject(const QByteArray& bytes)
    {
        session.device_info_asked = true;
        emu->send_raw(bytes);
        ++sentinel;
        device_identity id;
        id.serial.fill(static_cast<unsigned char>(sentinel % 250 + 1));
        const QByteArray mark = make_device_info_frame(id, false);
        const QString expected = device_info_texts(mark).at(0);
        emu->send_raw(mark);
        return QTest::qWaitFor([&] { return session.device_info.value(0) == expected; }, 5000);
    }

    std::unique_ptr<vqx::vqx_emulator> emu;
    std::unique_ptr<MainWindow> window;
    ondv_test::dialog_script dialogs;

private:
    int sentinel = 0;
    QTemporaryDir settings_dir;
};

// The lines of a text file, empty when it cannot be read.
inline QStringList file_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The path of the newest run's autosave copy under this kind, date and
// suffix (a run started in the same second as an earlier one has a file of
// its own), once every pending write has reached its file: the copies are
// written off the main thread.
inline QString autosave_path(const QString& kind, const QString& date, const QString& suffix = QString())
{
    finish_file_writes();
    return autosave_folder() + QLatin1Char('/') + newest_autosave_file_name(kind, date, suffix);
}

inline bool is_italic(const QTreeWidgetItem* item) { return item && item->font(0).italic(); }

}  // namespace run_test

#pragma once
// The fit engine's log lines. A line is written as qDebug() or qWarning()
// would write it; on a thread that holds a fit_log_capture, it is kept there
// instead, so that fits made side by side on several threads hand their lines
// to the log afterwards, each fit's lines together and in the fits' order, as
// one thread fitting them one after another would have written them.

#include <QDebug>
#include <QString>
#include <utility>
#include <vector>

class fit_log_line {
public:
    explicit fit_log_line(QtMsgType type) : type_(type), stream_(&text_) {}
    ~fit_log_line();
    fit_log_line(const fit_log_line&) = delete;
    fit_log_line& operator=(const fit_log_line&) = delete;

    fit_log_line& noquote()
    {
        stream_.noquote();
        return *this;
    }
    template <typename T>
    fit_log_line& operator<<(const T& value)
    {
        stream_ << value;
        return *this;
    }

private:
    QtMsgType type_;
    QString text_;
    QDebug stream_;
};

inline fit_log_line fit_debug()
{
    return fit_log_line(QtDebugMsg);
}
inline fit_log_line fit_warning()
{
    return fit_log_line(QtWarningMsg);
}

// Keeps the lines the engine writes on this thread while it lives; write()
// hands them to the log, on whatever thread calls it.
class fit_log_capture {
public:
    fit_log_capture();
    ~fit_log_capture();
    fit_log_capture(const fit_log_capture&) = delete;
    fit_log_capture& operator=(const fit_log_capture&) = delete;

    using lines = std::vector<std::pair<QtMsgType, QString>>;
    // The lines kept, taken out of the capture.
    lines take() { return std::exchange(lines_, {}); }
    static void write(const lines& kept);

private:
    friend class fit_log_line;
    lines lines_;
    fit_log_capture* outer_;
};

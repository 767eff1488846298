/*
 * Sends each finished log line either to Qt's logger or to the newest fit_log_capture living on
 * the current thread. Captures nest like a stack, so they must be destroyed in the reverse order
 * of their creation.
 */
#include "fitting/fit_log.h"

namespace {

// Kept per thread, so a capture only sees the lines of its own thread.
thread_local fit_log_capture* capture_here = nullptr;

void write_line(QtMsgType type, const QString& text)
{
    QMessageLogger logger;
    if (type == QtWarningMsg)
        logger.warning().noquote() << text;
    else
        logger.debug().noquote() << text;
}

}  // namespace

fit_log_line::~fit_log_line()
{
    // qDebug() drops the space its stream puts after the last item.
    if (stream_.autoInsertSpaces() && text_.endsWith(u' '))
        text_.chop(1);
    if (capture_here)
        capture_here->lines_.emplace_back(type_, std::move(text_));
    else
        write_line(type_, text_);
}

fit_log_capture::fit_log_capture() : outer_(capture_here)
{
    capture_here = this;
}

fit_log_capture::~fit_log_capture()
{
    capture_here = outer_;
}

void fit_log_capture::write(const lines& kept)
{
    for (const auto& [type, text] : kept)
        write_line(type, text);
}

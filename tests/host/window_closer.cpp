// window-closer TITLE TIMEOUT_SECONDS PROGRAM [ARGS...]
// Starts PROGRAM under the current X display, waits for its top-level window titled TITLE to be
// shown, then closes it as the window's close button does (WM_DELETE_WINDOW) and exits with the
// program's exit code. 3 when the window never appeared, 4 when the program did not end.
// Used by the package smoke test on the installed program.

#include "x11_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: window-closer TITLE TIMEOUT_SECONDS PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const QString title = args.at(1);
    const int timeoutMs = args.at(2).toInt() * 1000;
    X11Client x11;
    if (!x11.connected()) {
        std::fputs("window-closer: no X display\n", stderr);
        return 2;
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(args.at(3), args.mid(4));
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "window-closer: cannot start %s\n", qPrintable(args.at(3)));
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    std::optional<uint32_t> window;
    while (!(window = x11.findWindow(title)) && timer.elapsed() < timeoutMs && program.state() == QProcess::Running)
        program.waitForFinished(100);
    if (!window) {
        std::fprintf(stderr, "window-closer: no window \"%s\" within %d s\n", qPrintable(title), timeoutMs / 1000);
        program.kill();
        program.waitForFinished(5000);
        return 3;
    }
    // Let the first frames of the start-up draw before the close arrives.
    program.waitForFinished(3000);
    std::fprintf(stderr, "window-closer: window shown after %lld ms; closing it\n", static_cast<long long>(timer.elapsed()));
    x11.requestClose(*window);
    if (!program.waitForFinished(timeoutMs)) {
        std::fputs("window-closer: the program did not end after its window was closed\n", stderr);
        program.kill();
        program.waitForFinished(5000);
        return 4;
    }
    if (program.exitStatus() != QProcess::NormalExit) {
        std::fputs("window-closer: the program crashed\n", stderr);
        return 5;
    }
    std::fprintf(stderr, "window-closer: exit code %d\n", program.exitCode());
    return program.exitCode();
}

// Lumora IPTV desktop host: the window, the event loop and the application module.

#include "host_window.h"
#include "core/huge_page_heap.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <cstdio>

namespace {

// data/ lies beside the executable; in the build and install trees the executable sits in bin/
// next to data/.
QString findDataDirectory()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {exeDir.filePath(QStringLiteral("data")),
                                     exeDir.filePath(QStringLiteral("../data"))}) {
        if (QFileInfo(candidate + QStringLiteral("/libapp.so")).isFile())
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(exeDir.filePath(QStringLiteral("data")));
}

} // namespace

int main(int argc, char* argv[])
{
    lumora::restartWithHugePageHeap(argv);
    // libmpv renders through OpenGL; without a GPU Qt falls back to the software scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lumora IPTV"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lumora IPTV"));
    QGuiApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION_TEXT));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumora"));
    // The engine parses numbers with the C library; Qt may have switched LC_NUMERIC.
    std::setlocale(LC_NUMERIC, "C");

    const QString dataDir = findDataDirectory();
    LumoraEngineProject project;
    project.dataDirectory = dataDir;
    project.assetsDirectory = dataDir + QStringLiteral("/assets");
    project.modulePath = dataDir + QStringLiteral("/libapp.so");
    project.arguments = app.arguments().mid(1);

    HostWindow host;
    if (!host.create(QStringLiteral("Lumora IPTV"), QPoint(10, 10), QSize(1280, 720), project)) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    const int code = app.exec();
    return code == 0 ? 0 : code;
}

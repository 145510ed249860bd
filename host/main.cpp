// Lumora IPTV desktop host: the window, the event loop and the application module.

#include "host_window.h"
#include "core/huge_page_heap.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <cstdio>

namespace {

// The module folder is found relative to the executable, so any install prefix works: data/
// beside it (or beside bin/) in the build tree, lib/lumora-iptv/ beside bin/ once installed.
QString findDataDirectory()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {exeDir.filePath(QStringLiteral("data")),
                                     exeDir.filePath(QStringLiteral("../data")),
                                     exeDir.filePath(QStringLiteral("../lib/lumora-iptv"))}) {
        if (QFileInfo(candidate + QStringLiteral("/libapp.so")).isFile())
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(exeDir.filePath(QStringLiteral("data")));
}

// The hicolor PNGs of share/ beside bin/ (build and install trees alike). The installed theme
// icon is preferred so that a desktop's own icon theme can replace it.
QIcon applicationIcon()
{
    const QString id = QStringLiteral(LUMORA_APP_ID);
    QIcon icon = QIcon::fromTheme(id);
    if (!icon.isNull())
        return icon;
    const QDir hicolor(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor"));
    for (const int size : {48, 64, 128, 256, 512}) {
        const QString file = hicolor.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(id));
        if (QFileInfo::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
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
    // The desktop entry's id: Wayland's app id and the link to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMORA_APP_ID));
    QGuiApplication::setWindowIcon(applicationIcon());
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

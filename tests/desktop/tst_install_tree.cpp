// `cmake --install` into a scratch prefix: the files a desktop expects where it expects them,
// the icon sizes, the desktop entry and AppStream metadata accepted by their validators, and the
// installed command-line program running from the prefix (found relative to itself).

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kId = QStringLiteral("io.github.lumora_iptv.Lumora");

struct Run
{
    int code = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs))
        return result;
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace

class TstInstallTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void iconSizes_data();
    void iconSizes();
    void desktopEntry();
    void desktopEntryPassesItsValidator();
    void metadataPassesItsValidator();
    void commandLineRunsFromThePrefix();

private:
    QString installed(const QString& relative) const { return QDir(m_prefix.path()).filePath(relative); }
    QTemporaryDir m_prefix;
};

void TstInstallTree::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const Run install = run(QStringLiteral(LUMORA_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(LUMORA_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(install.code == 0, qPrintable(install.output));
}

void TstInstallTree::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("host") << "bin/Lumora-IPTV" << true;
    QTest::newRow("command line") << "bin/lumora-cli" << true;
    QTest::newRow("module") << "lib/lumora-iptv/libapp.so" << false;
    QTest::newRow("cli core") << "lib/lumora-iptv/lumora-cli-core" << true;
    QTest::newRow("cli media") << "lib/lumora-iptv/lumora-cli-media" << true;
    QTest::newRow("brand mark") << "lib/lumora-iptv/assets/branding/lumora-logo.webp" << false;
    QTest::newRow("demo playlist") << "lib/lumora-iptv/assets/demo/playlist.m3u" << false;
    QTest::newRow("desktop entry") << "share/applications/" + kId + ".desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + kId + ".metainfo.xml" << false;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/" + kId + ".svg" << false;
    QTest::newRow("readme") << "share/doc/lumora-iptv/README.md" << false;
}

void TstInstallTree::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QCOMPARE(info.isExecutable(), executable);
}

void TstInstallTree::iconSizes_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {48, 64, 128, 256, 512})
        QTest::addRow("%d", size) << size;
}

void TstInstallTree::iconSizes()
{
    QFETCH(int, size);
    const QImage icon(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId)));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // Transparent corners around the tile, the tile's warm colour in the middle of its edge.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    const QRgb edge = icon.pixel(size / 2, size * 10 / 100);
    QVERIFY(qRed(edge) > 200 && qBlue(edge) < 120);
}

void TstInstallTree::desktopEntry()
{
    QFile file(installed(QStringLiteral("share/applications/") + kId + QStringLiteral(".desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            entry.insert(line.left(eq), line.mid(eq + 1));
    }
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("Lumora-IPTV %U"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), kId);
    const QStringList categories = entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'));
    for (const char* category : {"AudioVideo", "Video", "Player", "TV"})
        QVERIFY2(categories.contains(QLatin1String(category)), category);
    const QStringList types = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    for (const char* type : {"audio/x-mpegurl", "application/x-mpegurl", "application/vnd.apple.mpegurl"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
}

void TstInstallTree::desktopEntryPassesItsValidator()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils); the entry was not validated");
    const Run result = run(validator, {installed(QStringLiteral("share/applications/") + kId + QStringLiteral(".desktop"))});
    QVERIFY2(result.code == 0 && result.output.trimmed().isEmpty(), qPrintable(result.output));
}

void TstInstallTree::metadataPassesItsValidator()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        QSKIP("appstreamcli is not installed (Debian package appstream); the metadata was not validated");
    const Run result = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                       installed(QStringLiteral("share/metainfo/") + kId + QStringLiteral(".metainfo.xml"))});
    QVERIFY2(result.code == 0, qPrintable(result.output));
    // The release list carries this build's version.
    QFile metainfo(installed(QStringLiteral("share/metainfo/") + kId + QStringLiteral(".metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QVERIFY(metainfo.readAll().contains("<release version=\"" LUMORA_VERSION_TEXT "\""));
}

void TstInstallTree::commandLineRunsFromThePrefix()
{
    // The launcher finds its helpers in lib/lumora-iptv/ next to bin/, not in the build tree.
    const Run version = run(installed(QStringLiteral("bin/lumora-cli")), {QStringLiteral("--version")});
    QVERIFY2(version.code == 0, qPrintable(version.output));
    QVERIFY(version.output.contains(QStringLiteral(LUMORA_VERSION_TEXT)));
    const Run parse = run(installed(QStringLiteral("bin/lumora-cli")),
                          {QStringLiteral("category"), QStringLiteral("TR: Haber")});
    QVERIFY2(parse.code == 0, qPrintable(parse.output));
}

QTEST_GUILESS_MAIN(TstInstallTree)
#include "tst_install_tree.moc"

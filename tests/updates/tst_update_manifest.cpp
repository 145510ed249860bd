// The desktop manifest's rules, one row per rule at its edge, and the release-note choice.

#include "updates/build_info.h"
#include "updates/desktop_update_manifest.h"

#include <QTest>

using namespace lumora;

namespace {

using Members = QList<std::pair<QString, QByteArray>>;

// Feeds hand-built manifest texts to parseDesktopUpdateManifest() and checks which ones it
// accepts. The helpers start from a valid list of members, change one, and write the JSON;
// refusal() turns the outcome into an optional error that is compared with expected(). Host,
// platform, architecture and package folder come from updateBuildInfo(), so the valid manifest
// fits the build under test. Further tests replace the standard UpdateOrigin by an overriding base
// and check which language's release notes are chosen.
QString host()
{
    return updateBuildInfo().updateHost;
}

// Returns the text as a JSON string with its quotes and escapes, so control characters in the note
// rows reach the parser as valid JSON and are judged by the note rules.
QByteArray quoted(const QString& text)
{
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

// The name is joined on without a separator or any encoding.
QByteArray packageUrl(const QString& name)
{
    return quoted(QStringLiteral("https://") + host() + updateBuildInfo().packagesPath + name);
}

// The values are raw JSON text rather than strings, which lets a row tell 1 from 1.0 or "1". The
// zip name says "linux" on every platform; rows such as "zip name 161" show that the name need not
// mention the platform.
Members validMembers()
{
    return {
        {QStringLiteral("schemaVersion"), "1"},
        {QStringLiteral("platform"), quoted(updateBuildInfo().platform)},
        {QStringLiteral("architecture"), quoted(updateBuildInfo().architecture)},
        {QStringLiteral("versionName"), "\"0.3.7\""},
        {QStringLiteral("versionCode"), "5012"},
        {QStringLiteral("sizeBytes"), "1572864"},
        {QStringLiteral("sha256"), '"' + QByteArray(64, 'a') + '"'},
        {QStringLiteral("zipUrl"), packageUrl(QStringLiteral("Lumora-linux-0.3.7+5012.zip"))},
    };
}

// The valid manifest with one member replaced (or added); an empty value removes it.
QByteArray manifestWith(const QString& key, const QByteArray& value)
{
    Members members = validMembers();
    bool replaced = false;
    for (auto& member : members) {
        if (member.first == key) {
            member.second = value;
            replaced = true;
        }
    }
    // A key outside the valid list, such as "releaseNotes", is added at the end. An empty key with
    // an empty value is added too but skipped below, so that call yields the unchanged valid
    // manifest.
    if (!replaced)
        members.append({key, value});
    QByteArray out = "{";
    for (const auto& [name, text] : members) {
        if (text.isEmpty())
            continue;
        // Only the opening brace is there before the first member written, so no comma leads even
        // when schemaVersion, the first in the list, is removed.
        if (out.size() > 1)
            out += ',';
        out += quoted(name) + ':' + text;
    }
    return out + '}';
}

// notes(3, "x") gives ["x","x","x"], and a count of 0 gives [].
QByteArray notes(int count, const QString& each)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + quoted(each);
    return out + ']';
}

// None when accepted, else the error the manifest was refused with.
std::optional<DesktopUpdateError> refusal(QByteArrayView body, const UpdateOrigin& origin = UpdateOrigin::standard())
{
    // Only DesktopUpdateException counts as a refusal; any other exception passes through and is
    // not mistaken for one.
    try {
        parseDesktopUpdateManifest(body, origin);
        return std::nullopt;
    } catch (const DesktopUpdateException& e) {
        return e.error();
    }
}

// Every refusal must be invalidManifest, so a manifest turned down with a different error fails
// the row as well.
std::optional<DesktopUpdateError> expected(bool valid)
{
    // The explicit std::optional gives both branches a common type; nullopt and the bare enum
    // value have none.
    return valid ? std::nullopt : std::optional(DesktopUpdateError::invalidManifest);
}

} // namespace

// Keeps no state between tests: each row builds its own text, so rows can be added, moved or run
// alone.
class TestUpdateManifest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row touches a single member of an otherwise valid manifest, so a refusal can be traced
    // to that member. Limits come in pairs, the last value allowed and the first one refused; keep
    // both when a limit changes.
    void rules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");
        const QString h = host();
        const QString pkg = updateBuildInfo().packagesPath;
        auto url = [](const QString& text) { return quoted(text); };

        // An unknown member is ignored. This row also proves that the base manifest is valid,
        // without which the refusals below would show nothing.
        QTest::newRow("as published") << "extra" << QByteArray("\"ignored\"") << true;
        QTest::newRow("schemaVersion text") << "schemaVersion" << QByteArray("\"1\"") << false;
        // The JSON type counts, not just the value: 1.0 equals 1 but is refused, as is 5012.0 for
        // versionCode further down.
        QTest::newRow("schemaVersion real") << "schemaVersion" << QByteArray("1.0") << false;
        QTest::newRow("schemaVersion 2") << "schemaVersion" << QByteArray("2") << false;
        // The empty value makes manifestWith() leave the member out.
        QTest::newRow("schemaVersion missing") << "schemaVersion" << QByteArray() << false;
        QTest::newRow("other platform") << "platform" << QByteArray("\"windows-other\"") << false;
        QTest::newRow("other architecture") << "architecture" << QByteArray("\"arm32\"") << false;
        // Five digits are the most a version part may have here.
        QTest::newRow("version 99999.0.0") << "versionName" << QByteArray("\"99999.0.0\"") << true;
        QTest::newRow("version 100000.0.0") << "versionName" << QByteArray("\"100000.0.0\"") << false;
        QTest::newRow("version leading zero") << "versionName" << QByteArray("\"01.2.3\"") << false;
        QTest::newRow("version two parts") << "versionName" << QByteArray("\"1.2\"") << false;
        // The doubled backslash puts a JSON escape into the text, so the parsed version ends in a
        // real line feed. A pattern closed with $ can match just before such a line feed and would
        // let it through.
        QTest::newRow("version trailing newline") << "versionName" << QByteArray("\"1.2.3\\n\"") << false;
        QTest::newRow("versionCode 1") << "versionCode" << QByteArray("1") << true;
        QTest::newRow("versionCode 0") << "versionCode" << QByteArray("0") << false;
        // 2147483647 is the largest signed 32-bit integer; the next row is one above it.
        QTest::newRow("versionCode 2147483647") << "versionCode" << QByteArray("2147483647") << true;
        QTest::newRow("versionCode 2147483648") << "versionCode" << QByteArray("2147483648") << false;
        QTest::newRow("versionCode text") << "versionCode" << QByteArray("\"5012\"") << false;
        QTest::newRow("versionCode real") << "versionCode" << QByteArray("5012.0") << false;
        QTest::newRow("size 3") << "sizeBytes" << QByteArray("3") << false;
        QTest::newRow("size 4") << "sizeBytes" << QByteArray("4") << true;
        // 1024 * 1024 * 1024 = 1073741824 bytes is still accepted.
        QTest::newRow("size 1 GiB") << "sizeBytes" << QByteArray("1073741824") << true;
        QTest::newRow("size over 1 GiB") << "sizeBytes" << QByteArray("1073741825") << false;
        QTest::newRow("sha upper case") << "sha256" << '"' + QByteArray(64, 'F') + '"' << true;
        QTest::newRow("sha 63 digits") << "sha256" << '"' + QByteArray(63, 'a') + '"' << false;
        // 63 digits and a "g" make the right length of 64, so only the character is wrong.
        QTest::newRow("sha not hex") << "sha256" << '"' + QByteArray(63, 'a') + "g\"" << false;
        QTest::newRow("zip http") << "zipUrl" << url("http://" + h + pkg + "a.zip") << false;
        QTest::newRow("zip other host") << "zipUrl" << url("https://other.example" + pkg + "a.zip") << false;
        // Host names ignore case, yet the URL must spell the host exactly as the build does.
        QTest::newRow("zip host upper case") << "zipUrl" << url("https://" + h.toUpper() + pkg + "a.zip") << false;
        // The text starts with the right host, so a plain prefix comparison would accept it.
        QTest::newRow("zip host as suffix") << "zipUrl" << url("https://" + h + ".evil.example" + pkg + "a.zip") << false;
        // 443 is the default for https and leads to the same place, but an explicit port is
        // refused all the same.
        QTest::newRow("zip port") << "zipUrl" << url("https://" + h + ":443" + pkg + "a.zip") << false;
        QTest::newRow("zip user") << "zipUrl" << url("https://me@" + h + pkg + "a.zip") << false;
        QTest::newRow("zip other folder") << "zipUrl" << url("https://" + h + "/lumora-iptv/downloads/a.zip") << false;
        QTest::newRow("zip subfolder") << "zipUrl" << url("https://" + h + pkg + "sub/a.zip") << false;
        QTest::newRow("zip dot name") << "zipUrl" << url("https://" + h + pkg + ".a.zip") << false;
        // The limit applies to the name before ".zip": 161 letters pass, 162 do not.
        QTest::newRow("zip name 161") << "zipUrl" << url("https://" + h + pkg + QString(161, u'a') + ".zip") << true;
        QTest::newRow("zip name 162") << "zipUrl" << url("https://" + h + pkg + QString(162, u'a') + ".zip") << false;
        QTest::newRow("zip query") << "zipUrl" << url("https://" + h + pkg + "a.zip?x=1") << false;
        QTest::newRow("zip fragment") << "zipUrl" << url("https://" + h + pkg + "a.zip#x") << false;
        QTest::newRow("zip not zip") << "zipUrl" << url("https://" + h + pkg + "a.exe") << false;
        // "%2e%2e" decodes to "..", which would lead out of the package folder.
        QTest::newRow("zip encoded dots") << "zipUrl" << url("https://" + h + pkg + "%2e%2e/a.zip") << false;
        // null is treated like a missing member.
        QTest::newRow("notes null") << "releaseNotes" << QByteArray("null") << true;
        QTest::newRow("notes 30") << "releaseNotes" << notes(30, "x") << true;
        QTest::newRow("notes 31") << "releaseNotes" << notes(31, "x") << false;
        QTest::newRow("note 1000") << "releaseNotes" << notes(1, QString(1000, u'x')) << true;
        QTest::newRow("note 1001") << "releaseNotes" << notes(1, QString(1001, u'x')) << false;
        // Line feed, tab and carriage return are the control characters shown to be allowed; form
        // feed and delete are refused below.
        QTest::newRow("note line feed") << "releaseNotes" << notes(1, "a\nb\tc\r") << true;
        QTest::newRow("note form feed") << "releaseNotes" << notes(1, "a\fb") << false;
        QTest::newRow("note delete") << "releaseNotes" << notes(1, QStringLiteral("a\x7f")) << false;
        QTest::newRow("note not text") << "releaseNotes" << QByteArray("[1]") << false;
        QTest::newRow("notes not a list") << "releaseNotes" << QByteArray("\"x\"") << false;
        // Only "en" and "tr" may appear as keys, and either may be null. The notes inside follow
        // the same length and character rules as releaseNotes.
        QTest::newRow("translations en tr") << "releaseNotesTranslations" << "{\"en\":" + notes(2, "e") + ",\"tr\":null}" << true;
        QTest::newRow("translations de") << "releaseNotesTranslations" << "{\"de\":" + notes(1, "d") + "}" << false;
        QTest::newRow("translations three keys")
            << "releaseNotesTranslations" << QByteArray("{\"en\":[],\"tr\":[],\"fr\":[]}") << false;
        QTest::newRow("translation note 1001")
            << "releaseNotesTranslations" << "{\"tr\":" + notes(1, QString(1001, u'x')) + "}" << false;
        QTest::newRow("translation form feed") << "releaseNotesTranslations" << "{\"en\":" + notes(1, "a\fb") + "}" << false;
        QTest::newRow("translations a list") << "releaseNotesTranslations" << QByteArray("[]") << false;
    }

    void rules()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        QCOMPARE(refusal(manifestWith(key, value)), expected(valid));
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The manifest inside the array is valid, so only the outer type is wrong.
        QTest::newRow("array") << QByteArray("[" + manifestWith(QString(), QByteArray()) + "]");
        // The byte c3 opens a two-byte sequence, but 28 is "(" and cannot continue it. The bytes
        // are written directly because quoted() takes a QString and could not carry them.
        QTest::newRow("bad utf-8") << manifestWith("releaseNotes", "[\"\xc3\x28\"]");
        // What follows the mark is a valid manifest, so the three leading bytes alone cause the
        // refusal.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" + manifestWith(QString(), QByteArray()));
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("empty") << QByteArray();
    }

    void documents()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(refusal(body), expected(false));
    }

    void shaIsKeptLowerCase()
    {
        const auto manifest = parseDesktopUpdateManifest(manifestWith("sha256", '"' + QByteArray(64, 'C') + '"'),
                                                         UpdateOrigin::standard());
        QCOMPARE(manifest.sha256(), QString(64, u'c'));
        // The file name is put together from platform, version name and version code, not taken
        // from zipUrl, whose name says "linux" in every build.
        QCOMPARE(manifest.packageFileName(), QStringLiteral("Lumora-") + updateBuildInfo().platform + "-0.3.7+5012.zip");
    }

    void overrideComparesSchemeHostAndPort_data()
    {
        QTest::addColumn<QString>("zipBase");
        QTest::addColumn<bool>("valid");
        QTest::newRow("same") << "http://127.0.0.1:8080" << true;
        QTest::newRow("other port") << "http://127.0.0.1:8081" << false;
        QTest::newRow("no port") << "http://127.0.0.1" << false;
        QTest::newRow("https") << "https://127.0.0.1:8080" << false;
        // An override replaces the build's host instead of adding to it, so a package from the
        // usual host is refused.
        QTest::newRow("the build's host") << QString("https://" + host()) << false;
    }

    void overrideComparesSchemeHostAndPort()
    {
        QFETCH(QString, zipBase);
        QFETCH(bool, valid);
        // The base ends in a slash while the zip bases in the rows have none: a lone closing slash
        // is accepted and plays no part in the comparison.
        const auto origin = UpdateOrigin::fromBase(QStringLiteral("http://127.0.0.1:8080/"));
        // Stops the test here if the base was refused, before origin is dereferenced.
        QVERIFY(origin);
        const QByteArray body = manifestWith("zipUrl", quoted(zipBase + updateBuildInfo().packagesPath + "a.zip"));
        QCOMPARE(refusal(body, *origin), expected(valid));
    }

    void overrideBases_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("valid");
        QTest::newRow("http with port") << "http://127.0.0.1:8080" << true;
        QTest::newRow("https") << "https://updates.example" << true;
        // A base is scheme, host and optional port; a path, user or query is refused, not cut off.
        QTest::newRow("path") << "http://127.0.0.1:8080/x" << false;
        QTest::newRow("user") << "http://me@127.0.0.1:8080" << false;
        QTest::newRow("query") << "http://127.0.0.1:8080?x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no scheme") << "127.0.0.1:8080" << false;
    }

    void overrideBases()
    {
        QFETCH(QString, base);
        QFETCH(bool, valid);
        QCOMPARE(UpdateOrigin::fromBase(base).has_value(), valid);
    }

    void releaseNotesFor_data()
    {
        QTest::addColumn<QByteArray>("translations");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // Each source has its own letter, E, T or D for the default notes, so the result shows
        // which list was picked.
        const QByteArray both = "{\"en\":[\"E\"],\"tr\":[\"T\"]}";
        QTest::newRow("tr") << both << "tr" << "T";
        QTest::newRow("en") << both << "en" << "E";
        QTest::newRow("de falls back to en") << both << "de" << "E";
        QTest::newRow("no en falls back to default") << QByteArray("{\"tr\":[\"T\"]}") << "de" << "D";
        // A null translation counts as absent: the choice goes from the language to "en" and then
        // to releaseNotes.
        QTest::newRow("null tr falls back to en") << QByteArray("{\"tr\":null,\"en\":[\"E\"]}") << "tr" << "E";
        QTest::newRow("none") << QByteArray("null") << "tr" << "D";
    }

    void releaseNotesFor()
    {
        QFETCH(QByteArray, translations);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QByteArray body = manifestWith("releaseNotesTranslations", translations);
        // manifestWith() sets just one member, so the closing brace is cut off and the default
        // notes are appended with a new one: ...} becomes ...,"releaseNotes":["D"]}.
        body.chop(1);
        body += ",\"releaseNotes\":[\"D\"]}";
        const auto manifest = parseDesktopUpdateManifest(body, UpdateOrigin::standard());
        QCOMPARE(manifest.releaseNotesFor(language), QStringList{expected});
    }
};

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "tst_update_manifest.moc"

// Nothing credential-bearing is written in the clear: add an Xtream source with the real
// keyring-backed store, preferences files and the encrypted cache, refresh it, then read every
// file under the temporary home folder and look for the user name and the password.

#include "controller/app_controller.h"
#include "storage/secure_cache_key.h"

#include "fake_provider.h"
#include "routes_xtream.h"
#include "task_wait.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtTest/QTest>

using namespace lumora;
using namespace lumora::test;

// Runs one end-to-end scenario in two halves. The first writes an account through one controller,
// then reads it back through a second controller built on a new store. The second half searches
// the raw bytes of the files left on disk. The read-back gives the search its meaning, since an
// account that was never saved would also leave no match.
class TestControllerCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noCredentialsInDataFolder()
    {
        const QString home = qEnvironmentVariable("HOME");
        // Checked before anything is written, because the scan later opens every file below this
        // folder. An unset HOME yields an empty string and stops here too.
        QVERIFY2(home.contains(QStringLiteral("tmp")), "run inside tests/run-with-keyring.sh");
        const QString user = QStringLiteral("scanuser7781");
        // The plus sign makes the percent-encoded form differ from the plain one:
        // Pw-Secret%2B4492.
        const QString password = QStringLiteral("Pw-Secret+4492");

        fake::FakeProvider provider;
        QVERIFY(provider.listen());
        fake::XtreamFakeConfig config;
        config.accounts = {fake::XtreamFakeAccount{user, password}};
        fake::installXtream(provider, config);

        {
            // The enclosing block destroys both controllers and their stores before the scan
            // starts.
            std::shared_ptr<PersistentAppStore> store(PersistentAppStore::createDefault());
            AppControllerDeps deps;
            deps.store = store;
            deps.cache = fileCatalogCacheFor(store->secureStore());
            AppController controller(std::move(deps));
            await(controller.initialize());
            QVERIFY(controller.initialized());
            SourceConfig source;
            source.id = QStringLiteral("x1");
            source.name = QStringLiteral("Account");
            source.kind = SourceKind::xtream;
            source.url = provider.baseUrl();
            source.username = user;
            source.password = password;
            await(controller.addSource(source));
            QVERIFY(controller.catalog());
            QVERIFY(!controller.catalog()->items.isEmpty());
            await(controller.refresh());
            // Spins the event loop until work has settled or the wait times out, so the error is
            // read afterwards.
            QTRY_VERIFY(controller.idle());
            QCOMPARE(controller.error(), std::nullopt);

            // The account really is stored, and comes back after a restart.
            std::shared_ptr<PersistentAppStore> restartedStore(PersistentAppStore::createDefault());
            AppControllerDeps again;
            again.store = restartedStore;
            again.cache = fileCatalogCacheFor(restartedStore->secureStore());
            AppController restarted(std::move(again));
            await(restarted.initialize());
            QCOMPARE(restarted.sources().size(), 1);
            QCOMPARE(restarted.sources()[0].password, password);
            QTRY_VERIFY(restarted.catalog());
            QTRY_VERIFY(restarted.idle());
        }

        // A QString holds 16-bit units, hence size() * 2: the 12-character user name gives a
        // 24-byte needle in host byte order.
        const QList<QByteArray> needles = {user.toUtf8(), password.toUtf8(),
                                           QByteArray(reinterpret_cast<const char*>(user.utf16()), user.size() * 2),
                                           QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2),
                                           QUrl::toPercentEncoding(password)};
        int files = 0;
        // Without the Hidden flag, dot folders such as .config or .cache would be skipped.
        QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // An unreadable file fails the test instead of going unchecked.
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray bytes = file.readAll();
            ++files;
            for (const auto& needle : needles)
                QVERIFY2(!bytes.contains(needle), qPrintable(QStringLiteral("credential found in ") + path));
        }
        // An empty or nearly empty folder would otherwise pass with nothing searched.
        QVERIFY(files >= 3); // sealed sources, preferences, cache file
    }
};

QTEST_GUILESS_MAIN(TestControllerCredentials)
#include "tst_controller_credentials.moc"

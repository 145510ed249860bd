// The rules behind the security screens, without rendering: the PIN field rule, the prompt
// (immediate answers, wrong PINs, lock-out countdown on the settable clock, Back while busy),
// the editor's validation, both gates' decisions and the category locks dialog.

#include "security_ui_fixture.h"

#include "security/security_controller.h"
#include "ui/security/pin_editor_model.h"
#include "ui/security/pin_prompt_model.h"
#include "ui/security/security_category_locks_model.h"
#include "ui/security/security_gate_models.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

// Also the language the models use until a test calls setLanguage(), which is why most expected
// texts are Turkish.
const QString kTr = QStringLiteral("tr");

// Runs the event loop until the model is no longer busy.
bool settle(const PinEntryState& model)
{
    // The condition is checked before waiting, so an idle model returns at once. This relies on
    // submit() setting busy within the call; if it were set later, settle() would return before
    // the work had begun. After 10 seconds it gives false, which the surrounding QVERIFY reports.
    return QTest::qWaitFor([&] { return !model.busy(); }, 10000);
}

} // namespace

// Each test that needs services builds its own fixture, so PINs, failed attempts and the clock do
// not carry over. The fixture is declared first and therefore destroyed last, after the models
// that were given its services. Time passes when a test moves securityClock.now, and the test then
// calls tick() itself.
class TstSecurityUiModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pinFieldRule_data();
    void pinFieldRule();
    void immediateAnswers_data();
    void immediateAnswers();
    void promptInvalidEntryNeverReachesController();
    void promptWrongPinEmptiesFieldThenCorrectPinCloses();
    void promptLockoutCountsDownAndReenables();
    void promptRefusesBackWhileBusy();
    void promptErrorOfOperationShowsStorageUnavailable();
    void promptVerifiedPinIsHandedOnOnlyOnce();
    void editorValidatesEachField();
    void editorKeepsFieldsAndShowsMismatch();
    void editorSetsAndChangesPins();
    void editorSaveDisabledDuringLockoutOfItsKind();
    void appLockGateStates();
    void appLockGateNewServicesResetsReveal();
    void parentalGateDecisions_data();
    void parentalGateDecisions();
    void parentalGateCoverTexts();
    void parentalGateUnlockThroughPrompt();
    void categoryLocksRowsAndSave();
    void categoryLocksSessionLockNeverWrites();
    void categoryLocksWithoutCatalog();
};

// Two rules are checked side by side. A complete PIN is exactly four ASCII digits, while typing
// also accepts anything that can still become one: "123" may stand in the field but cannot be
// confirmed, and "12345" is refused by both.
void TstSecurityUiModels::pinFieldRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("typing");
    QTest::newRow("four digits") << "0123" << true << true;
    QTest::newRow("three digits") << "123" << false << true;
    QTest::newRow("empty") << "" << false << true;
    QTest::newRow("five digits") << "12345" << false << false;
    QTest::newRow("letter") << "12a4" << false << false;
    // These four characters are digits to QChar::isDigit(), so the rule has to compare with 0 to 9
    // instead.
    QTest::newRow("arabic-indic") << QString::fromUtf16(u"\u0661\u0662\u0663\u0664") << false << false;
    // In a regular expression, $ also matches before a final newline, so a pattern that ends in it
    // would let this entry through.
    QTest::newRow("trailing newline") << "1234\n" << false << false;
    QTest::newRow("space") << "12 4" << false << false;
}

void TstSecurityUiModels::pinFieldRule()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, typing);
    QCOMPARE(PinRules::isValid(text), valid);
    QCOMPARE(PinRules::acceptsTyping(text), typing);
    // An empty text stands for "no error", and all invalid entries share one message in the
    // language that is passed in.
    QCOMPARE(PinRules::fieldError(text, QStringLiteral("en")), valid ? QString() : QStringLiteral("Enter 4 digits."));
    QCOMPARE(PinRules::fieldError(text, kTr), valid ? QString() : QStringLiteral("4 rakam girin."));
}

// Without a PIN of the asked kind there is nothing to enter, so the answer comes at once, even
// when forced. With a PIN, an unlocked session answers true unless `force` asks for it again.
void TstSecurityUiModels::immediateAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("appPin");
    QTest::addColumn<bool>("parentPin");
    QTest::addColumn<bool>("appLocked");
    QTest::addColumn<bool>("parentUnlocked");
    QTest::addColumn<bool>("force");
    // -1: the prompt opens; 0/1: answered at once.
    QTest::addColumn<int>("answer");
    QTest::newRow("parent: no PIN") << "parent" << false << false << false << false << false << 1;
    QTest::newRow("parent: no PIN, forced") << "parent" << false << false << false << false << true << 1;
    // The one case answered with false: there is no parental PIN to ask for, yet the app itself is
    // locked, so restricted content must not open.
    QTest::newRow("parent: no PIN, app locked") << "parent" << true << false << true << false << false << 0;
    QTest::newRow("parent: locked session") << "parent" << false << true << false << false << false << -1;
    QTest::newRow("parent: unlocked") << "parent" << false << true << false << true << false << 1;
    QTest::newRow("parent: unlocked, forced") << "parent" << false << true << false << true << true << -1;
    QTest::newRow("parent: app locked") << "parent" << true << true << true << false << false << -1;
    QTest::newRow("app: no PIN") << "app" << false << false << false << false << true << 1;
    QTest::newRow("app: unlocked") << "app" << true << false << false << false << false << 1;
    QTest::newRow("app: unlocked, forced") << "app" << true << false << false << false << true << -1;
    QTest::newRow("app: locked") << "app" << true << false << true << false << false << -1;
}

void TstSecurityUiModels::immediateAnswers()
{
    QFETCH(QString, kind);
    QFETCH(bool, appPin);
    QFETCH(bool, parentPin);
    QFETCH(bool, appLocked);
    QFETCH(bool, parentUnlocked);
    QFETCH(bool, force);
    QFETCH(int, answer);

    SecurityUiFixture f;
    f.initializeSecurity();
    if (appPin)
        f.setAppPin();
    if (parentPin)
        f.setParentalPin();
    // Unlocking comes before the app lock below, and the PINs before both, since each step needs
    // the earlier state.
    if (parentUnlocked)
        QVERIFY(await(f.security->unlockParent(f.pin())).ok());
    if (appLocked)
        f.security->lockSession();
    // Checks the setup, not the prompt: a row that wants a locked app must also set an app PIN.
    QCOMPARE(f.security->isLocked(), appLocked);

    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    // Connected before ask(), so that an answer sent too early, from inside the call, is counted
    // and fails the zero check below.
    QSignalSpy finished(&prompt, &PinPromptModel::finished);
    const bool opened = prompt.ask(kind, force);
    QCOMPARE(opened, answer < 0);
    QCOMPARE(prompt.isOpen(), answer < 0);
    if (answer < 0) {
        // The question of the kind, and no answer until the user acts.
        QCOMPARE(prompt.kind(), kind);
        QCOMPARE(prompt.title(), kind == QLatin1String("parent") ? QStringLiteral("Ebeveyn PIN’i")
                                                                 : QStringLiteral("Uygulama giriş PIN’i"));
        // The wait is expected to time out. The 50 ms give a wrongly queued answer the chance to
        // arrive.
        QVERIFY(!QTest::qWaitFor([&] { return finished.count() > 0; }, 50));
    } else {
        // Sent in a later turn, not from inside ask().
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), answer == 1);
    }
    // One derivation for each PIN set and one for the unlock, so ask() itself derives nothing. For
    // "parent: unlocked, forced" that is 0 + 1 + 1 = 2.
    QCOMPARE(f.hasher->derivations, appPin + parentPin + int(parentUnlocked));
}

void TstSecurityUiModels::promptInvalidEntryNeverReachesController()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    // Setting the PIN has already used the hasher, so the test compares with this value and not
    // with zero.
    const int derivations = f.hasher->derivations;
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QVERIFY(prompt.ask(QStringLiteral("parent")));

    // Too short, empty and not a digit. submit() returns false for "not started", and the error is
    // there as soon as it returns, without the event loop.
    for (const QString& entry : {QStringLiteral("123"), QStringLiteral(""), QStringLiteral("12a4")}) {
        QVERIFY(!prompt.submit(entry));
        QCOMPARE(prompt.fieldError(), QStringLiteral("4 rakam girin."));
        QVERIFY(!prompt.busy());
    }
    QCOMPARE(f.hasher->derivations, derivations);
    QCOMPARE(f.security->attempts(SecurityPinKind::parent).failures, 0);
    // Editing the entry takes the error away; the language follows the controller.
    prompt.entryEdited();
    QCOMPARE(prompt.fieldError(), QString());
    f.controller->setLanguage(QStringLiteral("en"));
    QVERIFY(!prompt.submit(QStringLiteral("1")));
    QCOMPARE(prompt.fieldError(), QStringLiteral("Enter 4 digits."));
}

void TstSecurityUiModels::promptWrongPinEmptiesFieldThenCorrectPinCloses()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QSignalSpy finished(&prompt, &PinPromptModel::finished);
    QSignalSpy cleared(&prompt, &PinPromptModel::clearField);
    QSignalSpy focused(&prompt, &PinPromptModel::focusField);
    QVERIFY(prompt.ask(QStringLiteral("parent")));
    QCOMPARE(prompt.message(), QStringLiteral("Kısıtlı içeriklere bu oturumda erişmek için PIN’inizi girin."));
    // Forgets signals sent while the prompt was opening, so that the count of 1 below belongs to
    // the wrong PIN.
    cleared.clear();

    // True means that the check has started, not that the PIN is right. The result arrives later,
    // through the event loop.
    QVERIFY(prompt.submit(f.wrongPin()));
    QVERIFY(prompt.busy());
    QVERIFY(!prompt.canConfirm());
    QVERIFY(settle(prompt));
    QCOMPARE(cleared.count(), 1);
    // This spy was not cleared after ask(), so the count also shows that opening does not send
    // focusField. The signal asks for the focus back after a failure; the correct PIN below leaves
    // the count at 1.
    QCOMPARE(focused.count(), 1);
    QCOMPARE(prompt.resultText(), QStringLiteral("PIN yanlış. Tekrar deneyin."));
    QVERIFY(prompt.isOpen());
    QCOMPARE(finished.count(), 0);

    QVERIFY(prompt.submit(f.pin()));
    // A new submission clears the shown result at once.
    QCOMPARE(prompt.resultText(), QString());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!prompt.isOpen());
    QCOMPARE(focused.count(), 1);
    // One clear came from the wrong PIN and at least one more from the successful entry, so no
    // digits stay in the field. The exact number is left open.
    QVERIFY(cleared.count() >= 2);
    QVERIFY(f.security->parentUnlocked());
    // Nothing is kept: unlocking is not a verification for the category locks.
    QVERIFY(!prompt.hasVerifiedPin());
}

void TstSecurityUiModels::promptLockoutCountsDownAndReenables()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    // Four failures stay just below the limit, so the prompt still opens with its button enabled
    // and the fifth, made through the prompt, starts the lock-out.
    for (int i = 0; i < 4; ++i)
        await(f.security->unlockParent(f.wrongPin()));

    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QVERIFY(prompt.ask(QStringLiteral("parent")));
    QVERIFY(prompt.submit(f.wrongPin()));
    QVERIFY(settle(prompt));
    QVERIFY(prompt.lockedOut());
    QVERIFY(!prompt.canConfirm());
    QCOMPARE(prompt.resultText(), QStringLiteral("Çok fazla deneme. 30 saniye sonra tekrar deneyin."));
    // Submitting during the lock-out does nothing.
    const int derivations = f.hasher->derivations;
    // Even the correct PIN is refused now. The unchanged counter shows that the entry was not
    // hashed at all.
    QVERIFY(!prompt.submit(f.pin()));
    QCOMPARE(f.hasher->derivations, derivations);

    QSignalSpy changed(&prompt, &PinEntryState::changed);
    // 30 s minus 10.5 s leaves 19.5 s, shown as 20: the remaining time is rounded up, so the text
    // does not promise an earlier end than the real one.
    f.securityClock.now += 10'500;
    prompt.tick();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(prompt.resultText(), QStringLiteral("Çok fazla deneme. 20 saniye sonra tekrar deneyin."));
    // No tick is needed for this: the text is put together in the current language and follows the
    // switch at once.
    f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(prompt.resultText(), QStringLiteral("Too many attempts. Try again in 20 seconds."));

    // The tick after the end re-enables the button without any input, and the ended lock-out
    // result is no longer shown.
    f.securityClock.now += 19'500;
    changed.clear();
    prompt.tick();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!prompt.lockedOut());
    QVERIFY(prompt.canConfirm());
    QCOMPARE(prompt.resultText(), QString());
    QVERIFY(prompt.submit(f.pin()));
    QVERIFY(settle(prompt));
    QVERIFY(f.security->parentUnlocked());
    // Nothing to show any more: ticks stop rebuilding.
    changed.clear();
    prompt.tick();
    prompt.tick();
    QCOMPARE(changed.count(), 0);
}

void TstSecurityUiModels::promptRefusesBackWhileBusy()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QSignalSpy finished(&prompt, &PinPromptModel::finished);
    QVERIFY(prompt.ask(QStringLiteral("parent"), true));
    // Keeps the derivation from finishing until release(), which stretches the busy phase so that
    // the calls below fall inside it.
    f.hasher->hold = true;
    QVERIFY(prompt.submit(f.pin()));
    // Setting the PIN was the first derivation. Waiting for the second makes sure that the check
    // is under way before Back is tried.
    QTRY_VERIFY(f.hasher->derivations > 1);
    QVERIFY(prompt.back());   // consumed …
    QVERIFY(!prompt.cancel()); // … but refused
    QVERIFY(!prompt.submit(f.pin()));
    QVERIFY(prompt.isOpen());
    QCOMPARE(finished.count(), 0);
    f.hasher->release();
    // The refused back(), cancel() and second submit() leave no trace: there is one answer, and it
    // is true.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toBool());

    // Not busy: Back closes with false.
    QVERIFY(prompt.ask(QStringLiteral("parent"), true));
    // back() returns true here as well. The value says that the key was handled, not that the
    // prompt has closed.
    QVERIFY(prompt.back());
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toBool(), false);
    QVERIFY(!prompt.isOpen());
}

void TstSecurityUiModels::promptErrorOfOperationShowsStorageUnavailable()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QVERIFY(prompt.ask(QStringLiteral("parent")));
    // Makes the operation itself fail instead of answering "wrong PIN". The model has to leave the
    // busy state, show a text and stay open for another try.
    f.hasher->failNext = true;
    QVERIFY(prompt.submit(f.pin()));
    QVERIFY(settle(prompt));
    QCOMPARE(prompt.resultText(), QStringLiteral("Güvenlik ayarlarına erişilemiyor. Tekrar deneyin."));
    QVERIFY(prompt.isOpen());
}

// run() asks a question with its own title and message and names the action for the entered PIN.
// After a successful verifyParentalPin the prompt keeps the PIN until takeVerifiedPin() hands it
// out or a new question replaces it.
void TstSecurityUiModels::promptVerifiedPinIsHandedOnOnlyOnce()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    QSignalSpy finished(&prompt, &PinPromptModel::finished);

    // A failed verification keeps nothing.
    prompt.run(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("parent"), QStringLiteral("verifyParentalPin"));
    QCOMPARE(prompt.title(), QStringLiteral("T"));
    QVERIFY(prompt.submit(f.wrongPin()));
    QVERIFY(settle(prompt));
    QVERIFY(!prompt.hasVerifiedPin());
    QVERIFY(prompt.submit(f.pin()));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(prompt.hasVerifiedPin());
    // Verification changes no session flag.
    QVERIFY(!f.security->parentUnlocked());
    const auto verified = prompt.takeVerifiedPin();
    QVERIFY(verified);
    QCOMPARE(verified->pin, f.pin());
    // The revision records the session in which the PIN was checked.
    // CategoryLocksModel::openWith() takes the same pair.
    QCOMPARE(verified->revision, f.security->sessionRevision());
    QVERIFY(!prompt.takeVerifiedPin());

    // Cancelling a later question forgets an earlier verified PIN.
    prompt.run(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("parent"), QStringLiteral("verifyParentalPin"));
    QVERIFY(prompt.submit(f.pin()));
    QTRY_COMPARE(finished.count(), 2);
    prompt.run(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("parent"), QStringLiteral("verifyParentalPin"));
    // Checked before cancel(), so opening the new question is already enough to drop the PIN.
    QVERIFY(!prompt.hasVerifiedPin());

    // An unknown action answers false and opens nothing.
    prompt.cancel();
    prompt.run(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("parent"), QStringLiteral("dropTables"));
    // Four answers by now: two correct PINs, the cancel() above and this unknown action. It is
    // answered in a later turn, hence the wait.
    QTRY_COMPARE(finished.count(), 4);
    QCOMPARE(finished.at(3).at(0).toBool(), false);
    QVERIFY(!prompt.isOpen());
}

// The entries are passed as current, new and confirmation. Each is judged alone by the four-digit
// rule, and one bad field keeps the whole form from being submitted.
void TstSecurityUiModels::editorValidatesEachField()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setAppPin();
    const int derivations = f.hasher->derivations;
    PinEditorModel editor;
    editor.setServices(f.services.get());
    editor.openFor(QStringLiteral("app"), true);
    QCOMPARE(editor.title(), QStringLiteral("Uygulama giriş PIN’i"));

    // "567" differs from "5678", but the confirmation gets the digit error: the two are not
    // compared until all fields are well formed.
    QVERIFY(!editor.submit(QStringLiteral("12"), QStringLiteral("5678"), QStringLiteral("567")));
    QCOMPARE(editor.currentError(), QStringLiteral("4 rakam girin."));
    QCOMPARE(editor.newError(), QString());
    QCOMPARE(editor.confirmError(), QStringLiteral("4 rakam girin."));
    // 0 is the current PIN's field. Its error goes away while the confirmation keeps its own.
    editor.entryEdited(0);
    QCOMPARE(editor.currentError(), QString());
    QCOMPARE(editor.confirmError(), QStringLiteral("4 rakam girin."));
    QCOMPARE(f.hasher->derivations, derivations);

    // Without `change` the current field is not part of the form.
    editor.openFor(QStringLiteral("parent"), false);
    QCOMPARE(editor.title(), QStringLiteral("Ebeveyn PIN’i"));
    QCOMPARE(editor.confirmError(), QString());
    // The empty current PIN would fail the rule if it were checked. That the call starts shows
    // that the field is skipped when `change` is false.
    QVERIFY(editor.submit(QString(), QStringLiteral("5678"), QStringLiteral("5678")));
    QVERIFY(settle(editor));
    QVERIFY(f.security->hasParentalPin());
}

void TstSecurityUiModels::editorKeepsFieldsAndShowsMismatch()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.controller->setLanguage(QStringLiteral("en"));
    PinEditorModel editor;
    editor.setServices(f.services.get());
    QSignalSpy finished(&editor, &PinEditorModel::finished);
    editor.openFor(QStringLiteral("parent"), false);
    // Both entries have four digits, so the field check passes and the submission starts. The
    // mismatch then comes back as the operation's result, which is why it is in resultText() and
    // not in confirmError().
    QVERIFY(editor.submit(QString(), QStringLiteral("1111"), QStringLiteral("2222")));
    QVERIFY(settle(editor));
    QCOMPARE(editor.resultText(), QStringLiteral("The new PIN and its confirmation do not match."));
    QVERIFY(editor.isOpen());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!f.security->hasParentalPin());
}

void TstSecurityUiModels::editorSetsAndChangesPins()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    PinEditorModel editor;
    editor.setServices(f.services.get());
    QSignalSpy finished(&editor, &PinEditorModel::finished);

    editor.openFor(QStringLiteral("app"), false);
    QVERIFY(editor.submit(QString(), f.pin(), f.pin()));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(f.security->hasAppPin());
    // Setting an app PIN does not lock the running session; that takes lockSession() or a restart.
    QVERIFY(!f.security->isLocked());

    // Change with a wrong current PIN: the failure is shown and counted; a right one saves.
    editor.openFor(QStringLiteral("app"), true);
    QVERIFY(editor.submit(f.wrongPin(), QStringLiteral("4321"), QStringLiteral("4321")));
    QVERIFY(settle(editor));
    QCOMPARE(editor.resultText(), QStringLiteral("PIN yanlış. Tekrar deneyin."));
    // A wrong current PIN in the editor goes into the same count as a wrong PIN at the app lock,
    // so the editor gives no extra tries.
    QCOMPARE(f.security->attempts(SecurityPinKind::app).failures, 1);
    QVERIFY(editor.submit(f.pin(), QStringLiteral("4321"), QStringLiteral("4321")));
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(finished.at(1).at(0).toBool());
    QVERIFY(await(f.security->unlockApp(QStringLiteral("4321"))).ok());
}

void TstSecurityUiModels::editorSaveDisabledDuringLockoutOfItsKind()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    // The lock-out starts before the editor exists, so the editor has to read it from the
    // controller when it opens.
    f.runIntoParentalLockout();
    PinEditorModel editor;
    editor.setServices(f.services.get());
    editor.openFor(QStringLiteral("parent"), true);
    QVERIFY(!editor.canConfirm());
    QCOMPARE(editor.resultText(), QStringLiteral("Çok fazla deneme. 30 saniye sonra tekrar deneyin."));
    // All three entries are well formed, so the lock-out is what refuses them.
    QVERIFY(!editor.submit(f.pin(), QStringLiteral("1111"), QStringLiteral("1111")));
    // The other kind is not affected.
    editor.openFor(QStringLiteral("app"), false);
    QVERIFY(editor.canConfirm());
    QCOMPARE(editor.resultText(), QString());
    // Back to the parental kind; the lock-out ends on the clock and the next tick says so.
    editor.openFor(QStringLiteral("parent"), true);
    f.securityClock.now += 30'000;
    QSignalSpy changed(&editor, &PinEntryState::changed);
    // Moving the clock sends no signal by itself. tick() compares again and reports the end once,
    // exactly 30 s after the start.
    editor.tick();
    QCOMPARE(changed.count(), 1);
    QVERIFY(editor.canConfirm());
}

void TstSecurityUiModels::appLockGateStates()
{
    SecurityUiFixture f;
    // Must come before setServices(), because the gate starts the read itself as soon as it has
    // the services.
    f.securityStore->setFailReads(true);
    AppLockGateModel gate;
    gate.setServices(f.services.get());
    // Not read yet: loading, nothing built.
    QCOMPARE(gate.cover(), AppLockGateModel::LoadingCover);
    QVERIFY(!gate.revealed());
    // The gate itself starts the read; it fails.
    QTRY_VERIFY(gate.ready());
    QCOMPARE(gate.cover(), AppLockGateModel::FailedCover);
    // A failed read counts as locked. Without the stored settings nobody can tell whether an app
    // PIN exists, so the content stays covered and unbuilt.
    QVERIFY(gate.locked());
    QVERIFY(!gate.revealed());

    f.securityStore->setFailReads(false);
    gate.retry();
    // The read now works and finds no app PIN, so the cover goes away and the content is built for
    // the first time.
    QTRY_COMPARE(gate.cover(), AppLockGateModel::NoCover);
    QVERIFY(gate.revealed());
    QVERIFY(!gate.locked());

    f.setAppPin();
    // The new PIN covers nothing until the session is locked.
    QCOMPARE(gate.cover(), AppLockGateModel::NoCover);
    f.security->lockSession();
    QCOMPARE(gate.cover(), AppLockGateModel::PinCover);
    QVERIFY(gate.locked());
    // Once built, the child stays.
    QVERIFY(gate.revealed());
    QVERIFY(await(f.security->unlockApp(f.pin())).ok());
    QCOMPARE(gate.cover(), AppLockGateModel::NoCover);
}

void TstSecurityUiModels::appLockGateNewServicesResetsReveal()
{
    SecurityUiFixture f;
    AppLockGateModel gate;
    gate.setServices(f.services.get());
    // No PIN is stored yet, so the first read reveals the content. The test needs this state to
    // show that it is reset below.
    QTRY_VERIFY(gate.revealed());
    f.setAppPin();
    // A restart over the same stores: a new controller, locked after its load.
    f.rebuild();
    // rebuild() replaces the services, so the gate must be given the new ones. `revealed` lasts
    // for one set of services; if it outlived the change, content would exist before the new
    // controller had asked for the PIN.
    gate.setServices(f.services.get());
    QVERIFY(!gate.revealed());
    QTRY_COMPARE(gate.cover(), AppLockGateModel::PinCover);
    QVERIFY(!gate.revealed());
}

// An item is locked when a parental PIN exists, the session is not unlocked, and one reason
// applies: protect all, an adult category while the automatic lock is on, or a blocked category. A
// missing PIN or an unlocked session outweighs every reason. "Late" is the adult item of the
// catalog and "Cartoons" the kids one.
void TstSecurityUiModels::parentalGateDecisions_data()
{
    QTest::addColumn<bool>("parentPin");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("protectAll");
    QTest::addColumn<bool>("automaticAdult");
    QTest::addColumn<bool>("blockKids");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<bool>("locked");
    QTest::newRow("no PIN, adult item") << false << "Late" << false << true << false << false << false;
    QTest::newRow("no PIN, protect all") << false << "" << true << true << false << false << false;
    QTest::newRow("no item") << true << "" << false << true << false << false << false;
    QTest::newRow("unknown item") << true << "nope" << false << true << false << false << false;
    QTest::newRow("plain item") << true << "News One" << false << true << false << false << false;
    QTest::newRow("adult item, automatic") << true << "Late" << false << true << false << false << true;
    QTest::newRow("adult item, automatic off") << true << "Late" << false << false << false << false << false;
    // The automatic lock is off here, so the blocked category alone must be the reason.
    QTest::newRow("blocked category") << true << "Cartoons" << false << false << true << false << true;
    QTest::newRow("blocked category, unlocked") << true << "Cartoons" << false << false << true << true << false;
    QTest::newRow("protect all") << true << "" << true << true << false << false << true;
    QTest::newRow("protect all, unlocked") << true << "News One" << true << true << false << true << false;
}

void TstSecurityUiModels::parentalGateDecisions()
{
    QFETCH(bool, parentPin);
    QFETCH(QString, item);
    QFETCH(bool, protectAll);
    QFETCH(bool, automaticAdult);
    QFETCH(bool, blockKids);
    QFETCH(bool, unlocked);
    QFETCH(bool, locked);

    SecurityUiFixture f;
    // Loaded first because the blocked key and the item ids below are taken from the catalog.
    f.loadCatalog();
    f.initializeSecurity();
    if (parentPin) {
        f.setParentalPin();
        QSet<QString> blocked;
        if (blockKids)
            blocked.insert(SecurityController::categoryKeyFor(*f.item(QStringLiteral("Cartoons"))));
        // Must come before the unlock: saving a policy locks the parental session again, so in
        // reverse order the "unlocked" rows would run with a locked session.
        QVERIFY(await(f.security->updateParentalPolicy(automaticAdult, blocked, f.pin())).ok());
        if (unlocked)
            QVERIFY(await(f.security->unlockParent(f.pin())).ok());
    }
    // Inputs first, as QML sets them before the gate looks at the controller.
    ParentalGateModel gate;
    gate.setProtectAll(protectAll);
    // itemNamed() gives an empty id for an unknown name, which would turn "nope" into the "no
    // item" case. It is therefore passed on as it is.
    gate.setItemId(item == QLatin1String("nope") ? item : f.itemNamed(item));
    gate.setServices(f.services.get());
    QCOMPARE(gate.locked(), locked);
    // The two are opposites on a new gate. Later they can both be true, because content once built
    // is kept under the cover.
    QCOMPARE(gate.revealed(), !locked);
}

void TstSecurityUiModels::parentalGateCoverTexts()
{
    SecurityUiFixture f;
    f.securityStore->setFailReads(true);
    ParentalGateModel gate;
    gate.setServices(f.services.get());
    // Gives the gate a reason to lock without a catalog or an item.
    gate.setProtectAll(true);
    QVERIFY(gate.locked());
    QVERIFY(gate.loading());
    QCOMPARE(gate.title(), QStringLiteral("İçerik kilitli"));
    QCOMPARE(gate.description(), QStringLiteral("Güvenlik ayarları yükleniyor."));
    // Nothing can be done while the settings are loading, so neither button is offered. Retry
    // appears after a failed read and unlock after a successful one.
    QVERIFY(!gate.showRetry());
    QVERIFY(!gate.showUnlock());

    // The parental gate does not start the read itself; the root does.
    f.initializeSecurity();
    QVERIFY(gate.locked());
    QCOMPARE(gate.description(), QStringLiteral("Güvenlik ayarları yüklenemedi. Yeniden deneyin."));
    QVERIFY(gate.showRetry());
    QVERIFY(!gate.showUnlock());

    f.securityStore->setFailReads(false);
    gate.retry();
    // Set within the call, so a second press finds the gate busy before the read has finished.
    QVERIFY(gate.busy());
    QTRY_VERIFY(!gate.busy());
    // No parental PIN: nothing to cover.
    QVERIFY(!gate.locked());
    QVERIFY(gate.revealed());

    f.setAppPin();
    f.setParentalPin();
    // Both locks now apply. The app lock comes first in the text, and the parental one is named
    // after unlockApp().
    f.security->lockSession();
    QVERIFY(gate.locked());
    f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(gate.title(), QStringLiteral("Content locked"));
    QCOMPARE(gate.description(), QStringLiteral("Unlock the app to continue."));
    QVERIFY(gate.showUnlock());
    PinPromptModel prompt;
    gate.setPrompt(&prompt);
    // The button is visible but disabled because the app is still locked. The same prompt enables
    // it below, once unlockApp() has succeeded.
    QVERIFY(!gate.unlockEnabled());

    QVERIFY(await(f.security->unlockApp(f.pin())).ok());
    QCOMPARE(gate.description(), QStringLiteral("Enter the parental PIN to continue."));
    QVERIFY(gate.unlockEnabled());
}

void TstSecurityUiModels::parentalGateUnlockThroughPrompt()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    ParentalGateModel gate;
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    gate.setProtectAll(true);
    gate.setPrompt(&prompt);
    gate.setServices(f.services.get());
    QVERIFY(gate.locked());
    QVERIFY(!gate.revealed());

    // Opens the shared prompt and waits for its answer. The PIN goes to the prompt, so the gate
    // does not see it; it learns the outcome from the prompt's end and the controller's state.
    gate.unlock();
    QVERIFY(gate.busy());
    QVERIFY(!gate.unlockEnabled());
    QVERIFY(prompt.isOpen());
    // Closing the prompt ends the gate's wait; still covered.
    QVERIFY(prompt.cancel());
    QVERIFY(!gate.busy());
    QVERIFY(gate.locked());

    gate.unlock();
    QVERIFY(prompt.submit(f.pin()));
    QTRY_VERIFY(!gate.busy());
    QVERIFY(!gate.locked());
    // The successful unlock builds the content for the first time; the cancelled try above left it
    // unbuilt.
    QVERIFY(gate.revealed());
    // Locking again covers the child but keeps it.
    f.security->lockParentSession();
    QVERIFY(gate.locked());
    QVERIFY(gate.revealed());
}

void TstSecurityUiModels::categoryLocksRowsAndSave()
{
    SecurityUiFixture f;
    f.loadCatalog();
    f.initializeSecurity();
    f.setParentalPin();
    // Unlocked up front so that the last check, that saving locks the session again, has something
    // to show.
    QVERIFY(await(f.security->unlockParent(f.pin())).ok());

    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    CategoryLocksModel locks;
    // Watches the model for its whole life and fails the test when rows, indexes or signals break
    // the rules of QAbstractItemModel.
    QAbstractItemModelTester tester(&locks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    locks.setServices(f.services.get());
    // Nothing verified yet: the dialog does not open.
    QVERIFY(!locks.openWithVerifiedPin(&prompt));
    QVERIFY(!locks.isOpen());

    prompt.run(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("parent"), QStringLiteral("verifyParentalPin"));
    QVERIFY(prompt.submit(f.pin()));
    QVERIFY(settle(prompt));
    QVERIFY(locks.openWithVerifiedPin(&prompt));
    // Opening takes the PIN out of the prompt, so the dialog now holds it for save() and it cannot
    // open a second one.
    QVERIFY(!prompt.hasVerifiedPin());
    QVERIFY(locks.isOpen());
    QVERIFY(!locks.sessionLocked());
    QVERIFY(locks.automaticAdult());

    // Live before movies (the playlist reader takes "Adult Movies" for films), then by
    // lower-cased name; the adult one is marked while automatic.
    QCOMPARE(locks.rowCount(), 3);
    // These helpers ask data() again on every call, so later checks see the current language and
    // switches and no stored copy.
    auto title = [&](int row) { return locks.data(locks.index(row), CategoryLocksModel::TitleRole).toString(); };
    auto subtitle = [&](int row) { return locks.data(locks.index(row), CategoryLocksModel::SubtitleRole).toString(); };
    auto checked = [&](int row) { return locks.data(locks.index(row), CategoryLocksModel::CheckedRole).toBool(); };
    QCOMPARE(title(0), QStringLiteral("Kids"));
    QCOMPARE(title(1), QStringLiteral("News"));
    QCOMPARE(title(2), QStringLiteral("Adult Movies"));
    QCOMPARE(subtitle(2), QStringLiteral("Home TV · Filmler · 1 içerik · Otomatik kilitli"));
    QCOMPARE(subtitle(1), QStringLiteral("Home TV · Canlı TV · 2 içerik"));
    QVERIFY(!checked(2)); // the automatic lock is not a checkbox tick
    // ...but the row shows it as locked, and only while the automatic lock is on.
    auto autoLocked = [&](int row) { return locks.data(locks.index(row), CategoryLocksModel::AutoLockedRole).toBool(); };
    QVERIFY(autoLocked(2));
    QVERIFY(!autoLocked(0));
    f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(subtitle(1), QStringLiteral("Home TV · Live TV · 2 items"));
    // Created after the language switch, whose own row updates would otherwise be counted.
    QSignalSpy rowsChanged(&locks, &QAbstractItemModel::dataChanged);
    locks.setAutomaticAdult(false);
    QCOMPARE(subtitle(2), QStringLiteral("Home TV · Movies · 1 items"));
    QVERIFY(!autoLocked(2));
    QVERIFY(!rowsChanged.isEmpty());
    // Argument 2 of dataChanged is the list of changed roles. A view may refresh only the roles
    // listed, so a missing AutoLockedRole would leave the old lock mark on screen.
    QVERIFY(rowsChanged.constLast().at(2).value<QList<int>>().contains(CategoryLocksModel::AutoLockedRole));

    locks.toggle(0);
    QVERIFY(checked(0));
    // Toggling twice returns the row to unticked, so News must be missing from the saved set.
    locks.toggle(1);
    locks.toggle(1);
    QVERIFY(!checked(1));
    QSignalSpy closed(&locks, &CategoryLocksModel::closed);
    locks.save();
    QVERIFY(locks.busy());
    locks.toggle(1); // ignored while busy
    // Refused while the save is running. The dialog closes by itself when the save succeeds, and
    // the signal then carries true.
    QVERIFY(!locks.close());
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(closed.at(0).at(0).toBool());
    QVERIFY(!locks.isOpen());
    // Kids is the one key. The toggle during the save changed nothing, and the adult category is
    // not stored because its lock came from the switch and not from a tick.
    QCOMPARE(f.security->blockedCategoryKeys(),
             QSet<QString>{SecurityController::categoryKeyFor(*f.item(QStringLiteral("Cartoons")))});
    QVERIFY(!f.security->automaticAdult());
    // A saved policy locks restricted content again.
    QVERIFY(!f.security->parentUnlocked());
}

void TstSecurityUiModels::categoryLocksSessionLockNeverWrites()
{
    SecurityUiFixture f;
    f.loadCatalog();
    f.initializeSecurity();
    f.setParentalPin();
    CategoryLocksModel locks;
    QAbstractItemModelTester tester(&locks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    locks.setServices(f.services.get());
    // Opens without a prompt: the items, no source names, the PIN and the current session revision
    // are passed directly.
    locks.openWith(f.controller->catalog()->items, {}, f.pin(), f.security->sessionRevision());
    // The parental session was not unlocked in this test. The PIN with a current revision is
    // enough for the dialog to be usable.
    QVERIFY(!locks.sessionLocked());
    // Without source names the subtitle starts with the section.
    QCOMPARE(locks.data(locks.index(1), CategoryLocksModel::SubtitleRole).toString(), QStringLiteral("Canlı TV · 2 içerik"));
    // Leaves an unsaved tick, so that the save below would have something to write.
    locks.toggle(1);

    QSignalSpy stateChanged(&locks, &CategoryLocksModel::stateChanged);
    // No app PIN is set, so there is no app lock to show, yet the call still ends the session in
    // which the dialog's PIN was checked.
    f.security->lockSession(); // the user left the app
    QVERIFY(stateChanged.count() > 0);
    QVERIFY(locks.sessionLocked());
    // Setting the PIN may already have written to the store, so the later count is compared with
    // this one.
    const int writes = f.securityStore->writeCount();
    locks.save();
    QVERIFY(!locks.busy());
    QCOMPARE(locks.resultText(), QStringLiteral("Oturum kilitlendi. PIN ile yeniden doğrulayın."));
    // Gives a write that was queued by mistake time to reach the store before the count is
    // compared.
    QTest::qWait(20);
    QCOMPARE(f.securityStore->writeCount(), writes);
    QVERIFY(f.security->blockedCategoryKeys().isEmpty());
    QVERIFY(locks.isOpen());
    // Closing still works after the lock. The tick is dropped, and the controller's blocked set
    // stays empty.
    QVERIFY(locks.close());
    QVERIFY(!locks.isOpen());
}

void TstSecurityUiModels::categoryLocksWithoutCatalog()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    PinPromptModel prompt;
    prompt.setServices(f.services.get());
    prompt.run(QString(), QString(), QStringLiteral("parent"), QStringLiteral("verifyParentalPin"));
    QVERIFY(prompt.submit(f.pin()));
    QVERIFY(settle(prompt));
    CategoryLocksModel locks;
    QAbstractItemModelTester tester(&locks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    locks.setServices(f.services.get());
    QVERIFY(locks.openWithVerifiedPin(&prompt));
    // The dialog opens even without categories, because the automatic lock can still be switched.
    QVERIFY(locks.empty());
    QCOMPARE(locks.rowCount(), 0);
    // A wrong-PIN-free save of the switch alone works.
    locks.setAutomaticAdult(false);
    QSignalSpy closed(&locks, &CategoryLocksModel::closed);
    locks.save();
    // The signal marks the end of the save, so the controller's value is not read before that.
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!f.security->automaticAdult());
}

// Starts a QCoreApplication without a display. The models need its event loop for their
// asynchronous steps, but they draw nothing.
QTEST_GUILESS_MAIN(TstSecurityUiModels)
#include "tst_security_ui_models.moc"

/*
 * Describes the settings screen as data: sections, choices with their options, and on/off toggles,
 * each found by a string key. A choice reads its current key from AppSettings and builds its
 * options on request, in the language of the Texts it is given. Picking an option or flipping a
 * toggle runs a small function that sets one optional field of AppSettings::Changes, so the other
 * fields stay unset. The app language is the exception and has no such function. The lists are
 * built once, on first use, and live until the program ends, so pointers and spans into them stay
 * valid.
 */
#include "ui/settings/settings_options.h"

#include "core/json.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumora {

namespace {

using Changes = AppSettings::Changes;

// One row of a choice table. Plain pointers to literals keep the tables free of QString
// construction at start-up; the texts become strings when options are built.
template <typename E> struct EnumLabel
{
    E value;
    const char16_t* turkish;
    const char16_t* english;
};

// Options of an enumeration choice, each writing its value into `field`.
template <typename E, size_t N>
QList<SettingsOption> enumOptions(const std::array<EnumLabel<E>, N>& labels, std::optional<E> Changes::*field,
                                  const Texts& texts)
{
    // Options keep the table's order. Each function holds its own copy of the value and the field
    // pointer, so it can outlive this call. For the charcoal row of the theme table, running it
    // sets changes.themeMode to charcoal and leaves the other optionals as they were.
    QList<SettingsOption> options;
    for (const auto& label : labels) {
        const E value = label.value;
        options.append({enumName(value),
                        texts.t(QString::fromUtf16(label.turkish), QString::fromUtf16(label.english)),
                        [value, field](Changes& changes) { changes.*field = value; }});
    }
    return options;
}

// `key` and `label` are called here and not stored, so they may refer to objects that live only as
// long as the call; the stored functions keep just the value and the field. Callers name T
// explicitly because it cannot be deduced from a lambda passed as a std::function.
template <typename T>
QList<SettingsOption> numberOptions(const QList<T>& values, std::optional<T> Changes::*field,
                                    const std::function<QString(T)>& key, const std::function<QString(T)>& label)
{
    QList<SettingsOption> options;
    for (const T value : values)
        options.append({key(value), label(value), [value, field](Changes& changes) { changes.*field = value; }});
    return options;
}

// Used for the option keys and for the current key alike, so that the two strings compare equal.
// The same holds for intKey.
QString boolKey(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString intKey(int value)
{
    return QString::number(value);
}

// enumChoice() keeps a reference to the table it is given, so these tables must have static
// storage; a local array would dangle once buildChoices() returns. A new enumerator needs a row
// here before it can be picked.
const std::array<EnumLabel<PlayerBackend>, 3> kBackends{{
    {PlayerBackend::internal, u"Lumora dahili oynatıcı", u"Lumora internal player"},
    {PlayerBackend::system, u"Sistem oynatıcı seçimi", u"System player chooser"},
    {PlayerBackend::vlc, u"VLC", u"VLC"},
}};
const std::array<EnumLabel<ResumeBehavior>, 3> kResume{{
    {ResumeBehavior::ask, u"Her seferinde sor", u"Ask every time"},
    {ResumeBehavior::always, u"Otomatik devam et", u"Resume automatically"},
    {ResumeBehavior::never, u"Her zaman baştan başlat", u"Always start over"},
}};
const std::array<EnumLabel<VideoFitPreference>, 5> kFits{{
    {VideoFitPreference::contain, u"Ekrana sığdır", u"Fit"},
    {VideoFitPreference::cover, u"Kırparak doldur", u"Crop to fill"},
    {VideoFitPreference::fill, u"Ekrana esnet", u"Stretch"},
    {VideoFitPreference::ratio16x9, u"16:9", u"16:9"},
    {VideoFitPreference::ratio4x3, u"4:3", u"4:3"},
}};
const std::array<EnumLabel<SubtitleTextColor>, 2> kSubtitleColours{{
    {SubtitleTextColor::white, u"Beyaz", u"White"},
    {SubtitleTextColor::black, u"Siyah", u"Black"},
}};
const std::array<EnumLabel<AppThemeMode>, 3> kThemes{{
    {AppThemeMode::navy, u"Lacivert", u"Navy"},
    {AppThemeMode::charcoal, u"Antrasit", u"Charcoal"},
    {AppThemeMode::oled, u"OLED siyah", u"OLED black"},
}};
const std::array<EnumLabel<DisplayMode>, 4> kDisplayModes{{
    {DisplayMode::automatic, u"Otomatik algıla", u"Detect automatically"},
    {DisplayMode::mobile, u"Mobil", u"Mobile"},
    {DisplayMode::tablet, u"Tablet", u"Tablet"},
    {DisplayMode::tv, u"TV / IPTV Box", u"TV / IPTV Box"},
}};
// "onLaunch" is read from old documents but not offered: start-up turns it into daily.
const std::array<EnumLabel<CatalogRefreshPolicy>, 3> kRefreshPolicies{{
    {CatalogRefreshPolicy::daily, u"Günde bir kez", u"Once daily"},
    {CatalogRefreshPolicy::weekly, u"Haftada bir kez", u"Once weekly"},
    {CatalogRefreshPolicy::manual, u"Yalnızca elle", u"Manual only"},
}};
// Shared by the channel, movie and series sorting; the three choices differ only in the setting
// they read and the field they write.
const std::array<EnumLabel<CatalogSort>, 5> kSorts{{
    {CatalogSort::provider, u"Sağlayıcı sırası", u"Provider order"},
    {CatalogSort::aToZ, u"A–Z", u"A–Z"},
    {CatalogSort::zToA, u"Z–A", u"Z–A"},
    {CatalogSort::newest, u"Yeniden eskiye", u"Newest first"},
    {CatalogSort::oldest, u"Eskiden yeniye", u"Oldest first"},
}};

// Builds the description of a choice over an enumeration. `member` is the setting that is read and
// `field` the change that is written, and they must belong to the same setting: the compiler
// checks only the enum type, so a live sort paired with a movie sort would still compile.
template <typename E, size_t N>
SettingsChoiceSpec enumChoice(QString key, QString section, QString titleTr, QString titleEn,
                              const std::array<EnumLabel<E>, N>& labels, std::optional<E> Changes::*field,
                              E AppSettings::*member, QString hintTr = {}, QString hintEn = {})
{
    // The options are made anew on each call, hence in the language of that call. The current key
    // comes from the stored value, not from the table, so a value without a row, such as an old
    // refresh policy, yields a key that matches no option.
    return {std::move(key),
            std::move(section),
            std::move(titleTr),
            std::move(titleEn),
            std::move(hintTr),
            std::move(hintEn),
            [&labels, field](const AppSettings&, const Texts& texts) { return enumOptions(labels, field, texts); },
            [member](const AppSettings& settings, const QString&) { return enumName(settings.*member); }};
}

// List order is the order settingsChoices() hands out. Keys must be unique, because the lookup
// stops at the first match, and a section must be a key from settingsSections(), or
// findSettingsSection() will not find it.
QList<SettingsChoiceSpec> buildChoices()
{
    QList<SettingsChoiceSpec> list;
    const QString player = QStringLiteral("player");
    list.append(enumChoice(QStringLiteral("player-backend"), player, QStringLiteral("Medya oynatıcısı"),
                           QStringLiteral("Media player"), kBackends, &Changes::playerBackend,
                           &AppSettings::playerBackend,
                           QStringLiteral("Harici oynatıcı cihazda kurulu olmalı. Kayıt alma dahili oynatıcıda çalışır."),
                           QStringLiteral("External players must be installed. Recording uses the internal player.")));
    list.append({QStringLiteral("software-decoding"), player, QStringLiteral("Dahili oynatma modu"),
                 QStringLiteral("Internal playback mode"),
                 QStringLiteral("Seçiminiz sonraki videolarda da kullanılır. Oynatma ekranından da değiştirebilirsiniz."),
                 QStringLiteral("Your choice is remembered for future videos. You can also change it during playback."),
                 [](const AppSettings&, const Texts& texts) {
                     // A bool shown as two named options instead of a toggle. It has no enum
                     // table, so both entries and their write functions are spelled out.
                     return QList<SettingsOption>{
                         {boolKey(true), texts.t(QStringLiteral("Dahili · Yazılım"), QStringLiteral("Internal · Software")),
                          [](Changes& c) { c.softwareDecoding = true; }},
                         {boolKey(false),
                          texts.t(QStringLiteral("Dahili · Otomatik"), QStringLiteral("Internal · Automatic")),
                          [](Changes& c) { c.softwareDecoding = false; }}};
                 },
                 [](const AppSettings& s, const QString&) { return boolKey(s.softwareDecoding); }});
    list.append({QStringLiteral("controls-duration"), player, QStringLiteral("Bilgi ve kontrol çubuğu süresi"),
                 QStringLiteral("Information and controls duration"), {}, {},
                 [](const AppSettings& s, const Texts& texts) {
                     // The stored seconds are passed in so that a value outside the usual steps is
                     // still offered. Capturing `texts` by reference is fine because the labels
                     // are made before numberOptions() returns: 5 becomes "5 seconds" in English.
                     return numberOptions<int>(controlsDurationChoices(s.controlsAutoHideSeconds),
                                               &Changes::controlsAutoHideSeconds, intKey, [&texts](int n) {
                                                   return QString::number(n) +
                                                          texts.t(QStringLiteral(" saniye"), QStringLiteral(" seconds"));
                                               });
                 },
                 [](const AppSettings& s, const QString&) { return intKey(s.controlsAutoHideSeconds); }});
    list.append(enumChoice(QStringLiteral("resume-behavior"), player, QStringLiteral("Kaldığım yerden devam"),
                           QStringLiteral("Resume playback"), kResume, &Changes::resumeBehavior,
                           &AppSettings::resumeBehavior));
    list.append(enumChoice(QStringLiteral("video-fit"), player, QStringLiteral("Varsayılan görüntü boyutu"),
                           QStringLiteral("Default video fit"), kFits, &Changes::videoFit, &AppSettings::videoFit));
    list.append({QStringLiteral("playback-speed"), player, QStringLiteral("Film ve dizi hızı"),
                 QStringLiteral("Movie and series speed"), {}, {},
                 [](const AppSettings& s, const Texts&) {
                     // The keys and the current value both go through doubleTextForm, so equal
                     // speeds give equal keys; only the label carries the multiplication sign.
                     return numberOptions<double>(playbackSpeedChoices(s.playbackSpeed), &Changes::playbackSpeed,
                                                  doubleTextForm, playbackSpeedLabel);
                 },
                 [](const AppSettings& s, const QString&) { return doubleTextForm(s.playbackSpeed); }});

    list.append(enumChoice(QStringLiteral("subtitle-text-color"), QStringLiteral("subtitles"),
                           QStringLiteral("Yazı rengi"), QStringLiteral("Text color"), kSubtitleColours,
                           &Changes::subtitleTextColor, &AppSettings::subtitleTextColor));

    const QString appearance = QStringLiteral("appearance");
    list.append(enumChoice(QStringLiteral("theme"), appearance, QStringLiteral("Tema"), QStringLiteral("Theme"),
                           kThemes, &Changes::themeMode, &AppSettings::themeMode));
    list.append(enumChoice(QStringLiteral("display-mode"), appearance, QStringLiteral("Cihaz görünümü"),
                           QStringLiteral("Device layout"), kDisplayModes, &Changes::displayMode,
                           &AppSettings::displayMode,
                           QStringLiteral("TV görünümü kenarlarda güvenli boşluk bırakır. Uygulama yatay açılır."),
                           QStringLiteral("TV layout keeps controls away from screen edges. The app opens in landscape.")));
    // The language is not written through Changes, so both options leave their write function
    // empty. Code that applies an option has to treat kLanguageChoiceKey on its own instead of
    // calling it.
    list.append({kLanguageChoiceKey, appearance, QStringLiteral("Uygulama dili"), QStringLiteral("App language"), {}, {},
                 [](const AppSettings&, const Texts&) {
                     return QList<SettingsOption>{{QStringLiteral("tr"), QStringLiteral("Türkçe"), {}},
                                                  {QStringLiteral("en"), QStringLiteral("English"), {}}};
                 },
                 [](const AppSettings&, const QString& language) {
                     // Reads the language argument, not the settings. Whatever is not English
                     // counts as Turkish, so the result matches one of the two options.
                     return isEnglish(language) ? QStringLiteral("en") : QStringLiteral("tr");
                 }});

    list.append(enumChoice(QStringLiteral("refresh-policy"), QStringLiteral("catalog"),
                           QStringLiteral("Liste güncelleme sıklığı"), QStringLiteral("Playlist refresh frequency"),
                           kRefreshPolicies, &Changes::refreshPolicy, &AppSettings::refreshPolicy));
    list.append({QStringLiteral("guide-limit"), QStringLiteral("catalog"), QStringLiteral("En büyük EPG boyutu"),
                 QStringLiteral("Largest EPG size"), {}, {},
                 [](const AppSettings& s, const Texts&) {
                     // The unit is the same in both languages, so the label needs no Texts: 50
                     // becomes "50 MiB" while its key stays "50".
                     return numberOptions<int>(guideLimitChoices(s.guideLimitMiB), &Changes::guideLimitMiB, intKey,
                                               [](int n) { return QString::number(n) + QStringLiteral(" MiB"); });
                 },
                 [](const AppSettings& s, const QString&) { return intKey(s.guideLimitMiB); }});

    const QString library = QStringLiteral("library");
    list.append({QStringLiteral("recent-limit"), library, QStringLiteral("Son eklenenler sayısı"),
                 QStringLiteral("Recently added count"), {}, {},
                 [](const AppSettings& s, const Texts&) {
                     // A bare count needs no unit, so intKey serves as key and label.
                     return numberOptions<int>(recentLimitChoices(s.recentLimit), &Changes::recentLimit, intKey, intKey);
                 },
                 [](const AppSettings& s, const QString&) { return intKey(s.recentLimit); }});
    list.append(enumChoice(QStringLiteral("live-sort"), library, QStringLiteral("Kanal sıralaması"),
                           QStringLiteral("Channel sorting"), kSorts, &Changes::liveSort, &AppSettings::liveSort));
    list.append(enumChoice(QStringLiteral("movie-sort"), library, QStringLiteral("Film sıralaması"),
                           QStringLiteral("Movie sorting"), kSorts, &Changes::movieSort, &AppSettings::movieSort));
    list.append(enumChoice(QStringLiteral("series-sort"), library, QStringLiteral("Dizi sıralaması"),
                           QStringLiteral("Series sorting"), kSorts, &Changes::seriesSort, &AppSettings::seriesSort));
    return list;
}

// Like enumChoice(), pairs the setting that is read with the change that is written, and both must
// name the same setting. Any two bool members would compile together, and a mismatch would show
// one setting while changing another.
SettingsToggleSpec boolToggle(QString key, QString section, QString titleTr, QString titleEn,
                              bool AppSettings::*member, std::optional<bool> Changes::*field, QString subtitleTr = {},
                              QString subtitleEn = {})
{
    return {std::move(key),
            std::move(section),
            std::move(titleTr),
            std::move(titleEn),
            std::move(subtitleTr),
            std::move(subtitleEn),
            [member](const AppSettings& s) { return s.*member; },
            [field](Changes& c, bool on) { c.*field = on; }};
}

// As with the choices, keys must be unique and the section must exist in settingsSections().
// Toggles without a subtitle leave both of its texts empty.
QList<SettingsToggleSpec> buildToggles()
{
    return {
        boolToggle(QStringLiteral("auto-fullscreen"), QStringLiteral("player"), QStringLiteral("Videoyu tam ekranda aç"),
                   QStringLiteral("Open video in full screen"), &AppSettings::autoFullscreen, &Changes::autoFullscreen),
        boolToggle(QStringLiteral("subtitle-shadow"), QStringLiteral("subtitles"), QStringLiteral("Altyazı gölgesi"),
                   QStringLiteral("Subtitle shadow"), &AppSettings::subtitleShadow, &Changes::subtitleShadow,
                   QStringLiteral("Yazının arkasına karşıt renkte gölge ekler."),
                   QStringLiteral("Adds a contrasting shadow behind the text.")),
        boolToggle(QStringLiteral("startup-animation"), QStringLiteral("appearance"),
                   QStringLiteral("Açılış logo animasyonu"), QStringLiteral("Startup logo animation"),
                   &AppSettings::startupAnimation, &Changes::startupAnimation),
        boolToggle(QStringLiteral("recent-movies"), QStringLiteral("library"), QStringLiteral("Filmlerde Son eklenenler"),
                   QStringLiteral("Recently added movies"), &AppSettings::showRecentMovies, &Changes::showRecentMovies),
        boolToggle(QStringLiteral("recent-series"), QStringLiteral("library"), QStringLiteral("Dizilerde Son eklenenler"),
                   QStringLiteral("Recently added series"), &AppSettings::showRecentSeries, &Changes::showRecentSeries),
    };
}

// Makes sure the stored value is among the offered ones, so the choice has an entry for it even
// when it is not a usual step. `values` is the function's own copy, so the caller's list is
// untouched.
template <typename T> QList<T> withCurrent(QList<T> values, T current)
{
    // Appended at the end without sorting: the steps 25, 50, 100, 200 with a current 75 give 25,
    // 50, 100, 200, 75. With a current 100 nothing is added, so no key appears twice.
    if (!values.contains(current))
        values.append(current);
    return values;
}

} // namespace

std::span<const SettingsSectionInfo> settingsSections()
{
    // The size is fixed in the type: an eleventh row needs a higher count to compile, and a count
    // above the rows leaves sections with empty keys. The choices and toggles refer to these keys
    // by text, so renaming one means changing it there too.
    static const std::array<SettingsSectionInfo, 10> sections{{
        {QStringLiteral("player"), QStringLiteral("Oynatıcı"), QStringLiteral("Player"), false},
        {QStringLiteral("subtitles"), QStringLiteral("Altyazılar"), QStringLiteral("Subtitles"), false},
        {QStringLiteral("appearance"), QStringLiteral("Görünüm ve cihaz"), QStringLiteral("Appearance and device"), false},
        {QStringLiteral("catalog"), QStringLiteral("Liste ve program rehberi"), QStringLiteral("Playlist and program guide"),
         true},
        {QStringLiteral("library"), QStringLiteral("Kategoriler ve sıralama"), QStringLiteral("Categories and sorting"),
         false},
        {QStringLiteral("recording"), QStringLiteral("Kayıtlar"), QStringLiteral("Recordings"), false},
        {QStringLiteral("security"), QStringLiteral("Giriş parolası ve ebeveyn kontrolü"),
         QStringLiteral("App PIN and parental control"), false},
        {QStringLiteral("update"), QStringLiteral("Güncelleme"), QStringLiteral("App update"), false},
        {QStringLiteral("sources"), QStringLiteral("Kaynaklarım"), QStringLiteral("My sources"), true},
        {QStringLiteral("about"), QStringLiteral("Hakkında ve lisanslar"), QStringLiteral("About and licenses"), false},
    }};
    return sections;
}

// The result points into the static table, so callers may keep it; an unknown key gives null and
// must be tested for.
const SettingsSectionInfo* findSettingsSection(const QString& key)
{
    for (const auto& section : settingsSections()) {
        if (section.key == key)
            return &section;
    }
    return nullptr;
}

std::span<const SettingsChoiceSpec> settingsChoices()
{
    // Initialised on the first call, and by the language's rule only once even if several threads
    // arrive together. The list is const and never changed afterwards, which keeps the span below
    // valid.
    static const QList<SettingsChoiceSpec> choices = buildChoices();
    // QList stores its elements in one block, so a pointer and a size describe it all; constData()
    // does not detach.
    return {choices.constData(), size_t(choices.size())};
}

std::span<const SettingsToggleSpec> settingsToggles()
{
    // Same lifetime as the choices: built on first use, then fixed, so the span can be kept.
    static const QList<SettingsToggleSpec> toggles = buildToggles();
    return {toggles.constData(), size_t(toggles.size())};
}

// A linear search, cheap for a list this short. Null means that no choice has this key; toggles
// have their own lookup.
const SettingsChoiceSpec* findSettingsChoice(const QString& key)
{
    for (const auto& choice : settingsChoices()) {
        if (choice.key == key)
            return &choice;
    }
    return nullptr;
}

const SettingsToggleSpec* findSettingsToggle(const QString& key)
{
    for (const auto& toggle : settingsToggles()) {
        if (toggle.key == key)
            return &toggle;
    }
    return nullptr;
}

// A stored 4 gives 2, 3, 5, 8, 10, 4.
QList<int> controlsDurationChoices(int current)
{
    return withCurrent<int>({2, 3, 5, 8, 10}, current);
}

QList<double> playbackSpeedChoices(double current)
{
    // The comparison in withCurrent is exact. The six steps are exact in binary, so a stored 1.25
    // is recognised, while 1.1 is added as a seventh entry.
    return withCurrent<double>({0.5, 0.75, 1.0, 1.25, 1.5, 2.0}, current);
}

QList<int> recentLimitChoices(int current)
{
    return withCurrent<int>({25, 50, 100, 200}, current);
}

QList<int> guideLimitChoices(int current)
{
    // The default and the maximum come from AppSettings, so a change to either shows up here by
    // itself. A stored value outside the list goes last, even after the maximum.
    return withCurrent<int>({AppSettings::kDefaultGuideLimitMiB, 50, 100, 200, AppSettings::kMaxGuideLimitMiB}, current);
}

QString playbackSpeedLabel(double speed)
{
    return doubleTextForm(speed) + QChar(0x00D7);
}

QString settingsDateText(const std::optional<QDateTime>& when, const QString& language)
{
    // Both an absent and an invalid date end here, so the formatting below gets a real one.
    if (!when || !when->isValid())
        return t(language, QStringLiteral("Henüz güncellenmedi"), QStringLiteral("Not updated yet"));
    // Converted to the device's time zone first, which can move the day: 21:30 UTC at UTC+3 is
    // printed as 00:30 of the next day. The pattern is numeric and the locale fixed, so both
    // languages print the same text.
    return QLocale::c().toString(when->toLocalTime(), QStringLiteral("dd.MM.yyyy · HH:mm"));
}

} // namespace lumora

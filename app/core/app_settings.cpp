/*
 * Turns the settings into JSON, reads them back and makes changed copies. Enum settings are stored
 * as words taken from the tables at the top. Reading judges each field on its own, so one bad or
 * missing value falls back to its default or is pulled into range without costing the others. The
 * same keys appear in both writers and in the reader, so a new setting needs a line in all three
 * as well as in the copy function, or it is lost on one of those paths.
 */
#include "app_settings.h"

#include <array>
#include <cmath>

namespace lumora {

// Defines the name table of one enum as a template specialisation. The array is static because the
// returned span only points at it. Its element type and length come from the arguments, which is
// why each name is wrapped in QStringView.
#define LUMORA_ENUM_NAMES(Type, ...)                                                               \
    template <> std::span<const QStringView> enumNames<Type>()                                     \
    {                                                                                              \
        static const std::array names{__VA_ARGS__};                                                \
        return names;                                                                              \
    }

// These words end up in saved settings, so renaming one means that values saved earlier no longer
// match it.
LUMORA_ENUM_NAMES(PlayerBackend, QStringView(u"internal"), QStringView(u"system"), QStringView(u"vlc"),
                  QStringView(u"mx"))
LUMORA_ENUM_NAMES(AppThemeMode, QStringView(u"navy"), QStringView(u"charcoal"), QStringView(u"oled"))
LUMORA_ENUM_NAMES(DisplayMode, QStringView(u"automatic"), QStringView(u"mobile"), QStringView(u"tablet"),
                  QStringView(u"tv"))
LUMORA_ENUM_NAMES(CatalogRefreshPolicy, QStringView(u"daily"), QStringView(u"onLaunch"),
                  QStringView(u"weekly"), QStringView(u"manual"))
LUMORA_ENUM_NAMES(CatalogSort, QStringView(u"provider"), QStringView(u"aToZ"), QStringView(u"zToA"),
                  QStringView(u"newest"), QStringView(u"oldest"))
LUMORA_ENUM_NAMES(ResumeBehavior, QStringView(u"ask"), QStringView(u"always"), QStringView(u"never"))
LUMORA_ENUM_NAMES(VideoFitPreference, QStringView(u"contain"), QStringView(u"cover"), QStringView(u"fill"),
                  QStringView(u"ratio16x9"), QStringView(u"ratio4x3"))
LUMORA_ENUM_NAMES(SubtitleTextColor, QStringView(u"white"), QStringView(u"black"))

#undef LUMORA_ENUM_NAMES

void AppSettings::writeJson(JsonWriter& w) const
{
    // Writes straight to the writer without building a tree of values first; toJson gives the same
    // members as a value for callers that need one.
    w.beginObject();
    w.member(u"playerBackend", enumName(playerBackend));
    w.member(u"softwareDecoding", softwareDecoding);
    w.member(u"themeMode", enumName(themeMode));
    w.member(u"displayMode", enumName(displayMode));
    w.member(u"refreshPolicy", enumName(refreshPolicy));
    w.member(u"autoFullscreen", autoFullscreen);
    w.member(u"controlsAutoHideSeconds", controlsAutoHideSeconds);
    w.member(u"showRecentMovies", showRecentMovies);
    w.member(u"showRecentSeries", showRecentSeries);
    w.member(u"catalogListView", catalogListView);
    w.member(u"startupAnimation", startupAnimation);
    w.member(u"recentLimit", recentLimit);
    w.member(u"liveSort", enumName(liveSort));
    w.member(u"movieSort", enumName(movieSort));
    w.member(u"seriesSort", enumName(seriesSort));
    w.member(u"resumeBehavior", enumName(resumeBehavior));
    w.member(u"videoFit", enumName(videoFit));
    w.member(u"playbackSpeed", playbackSpeed);
    w.member(u"subtitleTextColor", enumName(subtitleTextColor));
    w.member(u"subtitleShadow", subtitleShadow);
    w.member(u"recordingFolderUri", recordingFolderUri);
    w.member(u"recordingFolderLabel", recordingFolderLabel);
    w.member(u"guideLimitMiB", guideLimitMiB);
    w.endObject();
}

JsonValue AppSettings::toJson() const
{
    // A folder text that is not set becomes an empty JsonValue, so its key is still present in the
    // object.
    auto text = [](const std::optional<QString>& v) { return v ? JsonValue(*v) : JsonValue(); };
    return JsonValue(JsonObject{
        {QStringLiteral("playerBackend"), enumName(playerBackend)},
        {QStringLiteral("softwareDecoding"), softwareDecoding},
        {QStringLiteral("themeMode"), enumName(themeMode)},
        {QStringLiteral("displayMode"), enumName(displayMode)},
        {QStringLiteral("refreshPolicy"), enumName(refreshPolicy)},
        {QStringLiteral("autoFullscreen"), autoFullscreen},
        {QStringLiteral("controlsAutoHideSeconds"), controlsAutoHideSeconds},
        {QStringLiteral("showRecentMovies"), showRecentMovies},
        {QStringLiteral("showRecentSeries"), showRecentSeries},
        {QStringLiteral("catalogListView"), catalogListView},
        {QStringLiteral("startupAnimation"), startupAnimation},
        {QStringLiteral("recentLimit"), recentLimit},
        {QStringLiteral("liveSort"), enumName(liveSort)},
        {QStringLiteral("movieSort"), enumName(movieSort)},
        {QStringLiteral("seriesSort"), enumName(seriesSort)},
        {QStringLiteral("resumeBehavior"), enumName(resumeBehavior)},
        {QStringLiteral("videoFit"), enumName(videoFit)},
        {QStringLiteral("playbackSpeed"), playbackSpeed},
        {QStringLiteral("subtitleTextColor"), enumName(subtitleTextColor)},
        {QStringLiteral("subtitleShadow"), subtitleShadow},
        {QStringLiteral("recordingFolderUri"), text(recordingFolderUri)},
        {QStringLiteral("recordingFolderLabel"), text(recordingFolderLabel)},
        {QStringLiteral("guideLimitMiB"), guideLimitMiB},
    });
}

namespace {

// Strict about the type: the number 1 or the text "true" gives the fallback.
bool readBool(const JsonValue& v, bool fallback)
{
    return v.isBool() ? v.toBool() : fallback;
}

// Fractions are cut off and values outside the range move to the nearest limit. With limits 1 and
// 15, 7.9 gives 7, 0 gives 1 and 40 gives 15. The fallback is used only for something that is not
// a finite number.
int readClampedInt(const JsonValue& v, int low, int high, int fallback)
{
    if (!v.isNumber())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    const double truncated = std::trunc(d);
    // Compared while still a double, since converting a number too large for int would be
    // undefined.
    if (truncated < low)
        return low;
    if (truncated > high)
        return high;
    return int(truncated);
}

double readClampedReal(const JsonValue& v, double low, double high, double fallback)
{
    if (!v.isNumber())
        return fallback;
    const double d = v.toDouble();
    // NaN would pass through the clamp unchanged, because every comparison with it is false.
    if (!std::isfinite(d))
        return fallback;
    return std::clamp(d, low, high);
}

// A text of exactly the maximum length is accepted. A longer one is dropped whole and not
// shortened, since a cut address would no longer name the same folder.
std::optional<QString> readFolderText(const JsonValue& v)
{
    if (!v.isString() || v.toString().size() > AppSettings::kMaxFolderTextLength)
        return std::nullopt;
    return v.toString();
}

} // namespace

AppSettings AppSettings::fromJson(const JsonValue& o)
{
    // A default-built object supplies the fallbacks, so the default values are not repeated here.
    const AppSettings d;
    AppSettings s;
    s.playerBackend = enumValue(o[u"playerBackend"], d.playerBackend);
    s.softwareDecoding = readBool(o[u"softwareDecoding"], d.softwareDecoding);
    s.themeMode = enumValue(o[u"themeMode"], d.themeMode);
    s.displayMode = enumValue(o[u"displayMode"], d.displayMode);
    s.refreshPolicy = enumValue(o[u"refreshPolicy"], d.refreshPolicy);
    s.autoFullscreen = readBool(o[u"autoFullscreen"], d.autoFullscreen);
    // A number outside the limits is corrected to the nearest one and does not return to the
    // default: 60 seconds becomes 15.
    s.controlsAutoHideSeconds = readClampedInt(o[u"controlsAutoHideSeconds"], 1, 15, d.controlsAutoHideSeconds);
    s.showRecentMovies = readBool(o[u"showRecentMovies"], d.showRecentMovies);
    s.showRecentSeries = readBool(o[u"showRecentSeries"], d.showRecentSeries);
    s.catalogListView = readBool(o[u"catalogListView"], d.catalogListView);
    s.startupAnimation = readBool(o[u"startupAnimation"], d.startupAnimation);
    s.recentLimit = readClampedInt(o[u"recentLimit"], 1, 1000, d.recentLimit);
    s.liveSort = enumValue(o[u"liveSort"], d.liveSort);
    s.movieSort = enumValue(o[u"movieSort"], d.movieSort);
    s.seriesSort = enumValue(o[u"seriesSort"], d.seriesSort);
    s.resumeBehavior = enumValue(o[u"resumeBehavior"], d.resumeBehavior);
    s.videoFit = enumValue(o[u"videoFit"], d.videoFit);
    s.playbackSpeed = readClampedReal(o[u"playbackSpeed"], 0.25, 3.0, d.playbackSpeed);
    s.subtitleTextColor = enumValue(o[u"subtitleTextColor"], d.subtitleTextColor);
    s.subtitleShadow = readBool(o[u"subtitleShadow"], d.subtitleShadow);
    // The folder texts have no default; anything unusable leaves them unset.
    s.recordingFolderUri = readFolderText(o[u"recordingFolderUri"]);
    s.recordingFolderLabel = readFolderText(o[u"recordingFolderLabel"]);
    // The default constant is also the lower limit, so a smaller stored number is raised to it.
    s.guideLimitMiB = readClampedInt(o[u"guideLimitMiB"], kDefaultGuideLimitMiB, kMaxGuideLimitMiB, d.guideLimitMiB);
    return s;
}

// Returns a copy with the given changes and leaves this object as it is. A field that is empty in
// the changes keeps its current value. Values are taken as given; the ranges used when reading
// JSON are not applied here.
AppSettings AppSettings::copyWith(const Changes& c) const
{
    AppSettings s = *this;
// The macro body ends with its own semicolon, so the uses below have none.
#define LUMORA_APPLY(field)                                                                        \
    if (c.field)                                                                                   \
        s.field = *c.field;
    LUMORA_APPLY(playerBackend)
    LUMORA_APPLY(softwareDecoding)
    LUMORA_APPLY(themeMode)
    LUMORA_APPLY(displayMode)
    LUMORA_APPLY(refreshPolicy)
    LUMORA_APPLY(autoFullscreen)
    LUMORA_APPLY(controlsAutoHideSeconds)
    LUMORA_APPLY(showRecentMovies)
    LUMORA_APPLY(showRecentSeries)
    LUMORA_APPLY(catalogListView)
    LUMORA_APPLY(startupAnimation)
    LUMORA_APPLY(recentLimit)
    LUMORA_APPLY(liveSort)
    LUMORA_APPLY(movieSort)
    LUMORA_APPLY(seriesSort)
    LUMORA_APPLY(resumeBehavior)
    LUMORA_APPLY(videoFit)
    LUMORA_APPLY(playbackSpeed)
    LUMORA_APPLY(subtitleTextColor)
    LUMORA_APPLY(subtitleShadow)
    LUMORA_APPLY(guideLimitMiB)
#undef LUMORA_APPLY
    if (auto* v = std::get_if<std::optional<QString>>(&c.recordingFolderUri))
        s.recordingFolderUri = *v;
    // The folder texts can themselves be unset, so a plain optional could not tell "leave it" from
    // "clear it". Here the variant holds an optional only when a change is wanted, and an empty
    // one inside it clears the text.
    if (auto* v = std::get_if<std::optional<QString>>(&c.recordingFolderLabel))
        s.recordingFolderLabel = *v;
    return s;
}

} // namespace lumora

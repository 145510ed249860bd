#pragma once

// The immutable record of every user setting. `updateSettings` normalises a changed copy by
// converting to JSON and back, so the reading rules of fromJson are also the validation rules.

#include "json.h"

#include <QString>

#include <optional>
#include <span>
#include <variant>

namespace lumora {

enum class PlayerBackend { internal, system, vlc, mx };
enum class AppThemeMode { navy, charcoal, oled };
enum class DisplayMode { automatic, mobile, tablet, tv };
enum class CatalogRefreshPolicy { daily, onLaunch, weekly, manual };
enum class CatalogSort { provider, aToZ, zToA, newest, oldest };
enum class ResumeBehavior { ask, always, never };
enum class VideoFitPreference { contain, cover, fill, ratio16x9, ratio4x3 };
enum class SubtitleTextColor { white, black };

// Value names of each enumeration, in declaration order.
template <typename E> std::span<const QStringView> enumNames();

template <typename E> QString enumName(E value)
{
    return enumNames<E>()[size_t(value)].toString();
}

// The first value whose name equals `raw` exactly; `fallback` when raw is not a text or matches
// no name.
template <typename E> E enumValue(const JsonValue& raw, E fallback)
{
    if (!raw.isString())
        return fallback;
    const auto names = enumNames<E>();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == raw.toString())
            return E(i);
    }
    return fallback;
}

template <typename E> std::optional<E> enumFromName(QStringView raw)
{
    const auto names = enumNames<E>();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == raw)
            return E(i);
    }
    return std::nullopt;
}

// Distinguishes "leave as it is" from "set to none" in copyWith for optional texts.
struct Keep
{
};
using OptionalTextChange = std::variant<Keep, std::optional<QString>>;

struct AppSettings
{
    PlayerBackend playerBackend = PlayerBackend::internal;
    bool softwareDecoding = true;
    AppThemeMode themeMode = AppThemeMode::navy;
    DisplayMode displayMode = DisplayMode::automatic;
    CatalogRefreshPolicy refreshPolicy = CatalogRefreshPolicy::daily;
    bool autoFullscreen = true;
    int controlsAutoHideSeconds = 3;
    bool showRecentMovies = true;
    bool showRecentSeries = true;
    bool catalogListView = false;
    bool startupAnimation = true;
    int recentLimit = 100;
    CatalogSort liveSort = CatalogSort::provider;
    CatalogSort movieSort = CatalogSort::newest;
    CatalogSort seriesSort = CatalogSort::newest;
    ResumeBehavior resumeBehavior = ResumeBehavior::ask;
    VideoFitPreference videoFit = VideoFitPreference::contain;
    double playbackSpeed = 1.0;
    SubtitleTextColor subtitleTextColor = SubtitleTextColor::white;
    bool subtitleShadow = true;
    std::optional<QString> recordingFolderUri;
    std::optional<QString> recordingFolderLabel;
    // Largest XMLTV guide read, in MiB (as sent, or inflated when gzip-compressed).
    int guideLimitMiB = kDefaultGuideLimitMiB;

    static constexpr int kDefaultGuideLimitMiB = 20;
    static constexpr int kMaxGuideLimitMiB = 512;

    bool operator==(const AppSettings&) const = default;

    // All 23 members in declaration order.
    JsonValue toJson() const;
    void writeJson(JsonWriter& writer) const;
    // Never fails: wrong types and out-of-range values fall back or are clamped.
    static AppSettings fromJson(const JsonValue& object);

    // Each field may be given; absent ones keep their value. No clamping here.
    struct Changes
    {
        std::optional<PlayerBackend> playerBackend;
        std::optional<bool> softwareDecoding;
        std::optional<AppThemeMode> themeMode;
        std::optional<DisplayMode> displayMode;
        std::optional<CatalogRefreshPolicy> refreshPolicy;
        std::optional<bool> autoFullscreen;
        std::optional<int> controlsAutoHideSeconds;
        std::optional<bool> showRecentMovies;
        std::optional<bool> showRecentSeries;
        std::optional<bool> catalogListView;
        std::optional<bool> startupAnimation;
        std::optional<int> recentLimit;
        std::optional<CatalogSort> liveSort;
        std::optional<CatalogSort> movieSort;
        std::optional<CatalogSort> seriesSort;
        std::optional<ResumeBehavior> resumeBehavior;
        std::optional<VideoFitPreference> videoFit;
        std::optional<double> playbackSpeed;
        std::optional<SubtitleTextColor> subtitleTextColor;
        std::optional<bool> subtitleShadow;
        OptionalTextChange recordingFolderUri = Keep{};
        OptionalTextChange recordingFolderLabel = Keep{};
        std::optional<int> guideLimitMiB;
    };
    AppSettings copyWith(const Changes& changes) const;

    // Longest recording folder text kept by fromJson, in UTF-16 code units.
    static constexpr qsizetype kMaxFolderTextLength = 4096;
};

} // namespace lumora

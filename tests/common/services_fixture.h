#pragma once

// The application's service graph for view-model and QML tests: the controller over in-memory
// stores and the loopback fake provider (ControllerFixture), a security controller over an
// in-memory document with a fast PIN hasher and a settable clock, a media bridge without a
// backend (every call fails with "unsupported_platform" unless a test swaps in its own), all
// wrapped in the AppServices that QML sees.
//
// CMake: SOURCES must list ${PROJECT_SOURCE_DIR}/tests/security/security_test_support.h (it holds
// a Q_OBJECT); LIBS lumora_ui lumora_fakeprovider (+ lumora_uiplugin for QML); and
// target_include_directories(<test> PRIVATE ${PROJECT_SOURCE_DIR}/tests).

#include "controller/controller_fixture.h"
#include "security/security_test_support.h"

#include "playback/media_bridge.h"
#include "security/security_controller.h"
#include "security/security_store.h"
#include "ui/common/app_services.h"

#include <QQmlEngine>

#include <memory>

namespace lumora::test {

struct ServicesFixture : ControllerFixture
{
    FakeClock securityClock;
    std::shared_ptr<MemorySecurityStore> securityStore = std::make_shared<MemorySecurityStore>();
    std::shared_ptr<FastPinHasher> hasher = std::make_shared<FastPinHasher>();
    std::unique_ptr<AppController> controller;
    std::unique_ptr<SecurityController> security;
    std::unique_ptr<LumoraMediaBridge> media = std::make_unique<LumoraMediaBridge>(nullptr);
    std::unique_ptr<AppServices> services;

    ServicesFixture() { rebuild(); }

    // Builds a fresh graph over the same stores (a restart of the application).
    void rebuild()
    {
        services.reset();
        security.reset();
        controller.reset();
        controller = make();
        security = std::make_unique<SecurityController>(securityStore, hasher, securityClock.function());
        services = std::make_unique<AppServices>(AppServices::Parts{controller.get(), security.get(), media.get()});
    }

    void attachTo(QQmlEngine* engine) { AppServices::attach(engine, services.get()); }
};

} // namespace lumora::test

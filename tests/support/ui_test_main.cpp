#include "support/core/secret_service.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "support/sanitizer_defaults.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");  // discovery runs this binary too
    QApplication app(argc, argv);
    // Never the user's session bus or keyring: a world of the tests' own, or no bus.
    const auto keyring = zorblax::test::enter_keyring_world(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

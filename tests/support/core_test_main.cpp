/*
 * Runs GoogleTest inside a QCoreApplication, which exists before any test starts.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/sanitizer_defaults.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Checks how session_bus_present judges two environment variables: a bus address is enough by
 * itself, otherwise the runtime folder must be set and contain an entry named bus. Each row builds
 * one such combination around a temporary folder.
 */
#include "config/key_store.h"

#include "support/core/scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;

namespace {

struct BusCase {
    const char* name;
    bool address;      ///< DBUS_SESSION_BUS_ADDRESS is set
    bool runtime_dir;  ///< XDG_RUNTIME_DIR is set
    bool bus_file;     ///< and holds "bus"
    bool present;
};

const BusCase kBusCases[] = {
    {"Address", true, false, false, true},
    {"RuntimeBus", false, true, true, true},
    {"RuntimeDirWithoutBus", false, true, false, false},
    {"Nothing", false, false, false, false},
};

class SessionBus : public ::testing::TestWithParam<BusCase> {};

// The keyring is asked only where a session bus could answer.
TEST_P(SessionBus, IsPresentWhereOneCanBeReached) {
    const BusCase& c = GetParam();
    QTemporaryDir runtime;
    // Opening the stream creates the file. It is a plain file and not a socket, yet the RuntimeBus
    // row expects it to count.
    if (c.bus_file) std::ofstream(runtime.filePath(QStringLiteral("bus")).toStdString()) << "";
    test::ScopedEnv env;
    // The address needs only to be set; the row does not depend on anything listening there.
    env.assign("DBUS_SESSION_BUS_ADDRESS", c.address ? std::optional<std::string>("unix:path=/nowhere") : std::nullopt);
    env.assign("XDG_RUNTIME_DIR", c.runtime_dir ? std::optional<std::string>(runtime.path().toStdString()) : std::nullopt);
    EXPECT_EQ(session_bus_present(), c.present);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionBus, ::testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

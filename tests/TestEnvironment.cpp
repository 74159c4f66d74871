// Linked into every test program: run by hand, from the build folder or anywhere else, a test gets the
// environment CTest gives it, so it never depends on how it was started. Variables already set are kept.
//   QT_QPA_PLATFORM  offscreen (the pages need no display)
//   NIMBREL_ROOT     <build>/test-root/<test program>, never the user's own data root
//   OLVIX_BIN_DIR    the build's program folder (executables, reftable/)
//   DBUS_SESSION_BUS_ADDRESS  an address that fails at once, so that no session bus is launched
//   OLVIX_AUDIT_JOURNAL  off: the test roots are made and removed again and again, and must not meet
//                        the heads that earlier runs left in the machine's journal

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("NIMBREL_ROOT"))
            qputenv("NIMBREL_ROOT", QByteArray(OLVIX_TEST_ROOT "/") + program_invocation_short_name);
        if (qEnvironmentVariableIsEmpty("OLVIX_BIN_DIR"))
            qputenv("OLVIX_BIN_DIR", OLVIX_TEST_PROGRAM_DIR);
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" OLVIX_TEST_ROOT "/no-session-bus");
        if (qEnvironmentVariableIsEmpty("OLVIX_AUDIT_JOURNAL"))
            qputenv("OLVIX_AUDIT_JOURNAL", "off");
    }
};

const TestEnvironment environment;

} // namespace

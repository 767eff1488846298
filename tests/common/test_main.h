// The test programs are one per tests/ folder, and each process runs one test
// class: the one its first argument names, with the remaining arguments as
// Qt Test's own (test functions, data tags, -functions, -o ...). A test file
// registers its class in place of QTEST_MAIN:
//
//   ONDV_TEST_MAIN(tst_autosave)          // with a QApplication
//   ONDV_TEST_GUILESS_MAIN(tst_frames)    // with a QCoreApplication
//
// The class then runs as under QTEST_MAIN (the same application set-up, the
// same initMain() hook, the same source path for QFINDTESTDATA).

#pragma once

#include <QtTest>

namespace test_main {

// The body of one test class's main(): argc and argv as Qt Test takes them.
using entry = int (*)(int argc, char** argv);

// Registers a test class under its name (before main() runs).
bool add(const char* name, entry run);
// A test class's own main() in place of the shared one, for a test that
// starts its own program again with other arguments (see own_command()).
#define ONDV_TEST_OWN_MAIN(TestObject, run) \
    namespace { \
    const bool TestObject##_registered = test_main::add(#TestObject, run); \
    }

// The arguments that start this program again as the class this process
// runs, followed by `arguments`.
QStringList own_command(const QStringList& arguments);

}  // namespace test_main

#define ONDV_TEST_MAIN_WITH(TestObject, ...) \
    ONDV_TEST_OWN_MAIN(TestObject, [](int argc, char** argv) -> int { \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__ \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    })

#define ONDV_TEST_MAIN(TestObject) ONDV_TEST_MAIN_WITH(TestObject, QTEST_MAIN_SETUP())
#define ONDV_TEST_GUILESS_MAIN(TestObject) \
    ONDV_TEST_MAIN_WITH(TestObject, QTEST_QAPP_SETUP(QCoreApplication))

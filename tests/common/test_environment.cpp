// Linked into every test program. Before main() runs it points the settings
// file at the test's own temporary HOME, so test programs running side by side
// never share the settings file beside their executables. Referencing the
// library here also keeps it loaded, with its images, in tests that use only
// the forms' headers.

#include <QDir>

#include "setup/settings_file.h"

namespace {
const bool settings_isolated = [] {
    settings_file::use_path(QDir::homePath() + "/settings.ondvsettings");
    return true;
}();
}  // namespace

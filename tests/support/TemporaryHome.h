// Home and XDG folders of a test process's own: made before anything reads
// them, so no test touches the real home or shares its settings (and Qt's lock
// on them) with a test running beside it; removed when the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace kestrane::testing {

class TemporaryHome {
public:
    // Makes the folders and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
    // XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR at them. Child
    // processes inherit them with the rest of the environment.
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // Empty when the folders could not be made; error() says why.
    const std::filesystem::path& root() const { return root_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path root_;
    std::string error_;
    int owner_ = 0; // the process that made the folders removes them, not a forked child
};

} // namespace kestrane::testing

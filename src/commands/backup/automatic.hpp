#pragma once

namespace velmoran::host {
class Application;
}

namespace velmoran::commands::backup {

// The backup written at exit. Never fails: without a database file it does
// nothing; failures are logged.
void run_automatic_backup(host::Application& app);

}  // namespace velmoran::commands::backup

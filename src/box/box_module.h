#pragma once

// The program's box client. Its libcurl implementation (box/curl_box_client.h) lives in the module
// boxvisor_curl, loaded at the first request rather than at start-up, so that libcurl and the
// libraries it brings are not mapped before the splash. A module that cannot be loaded fails
// that request, and every later one, with a TransferError naming it.

#include "box/box_client.h"

#include <functional>
#include <memory>

// address is read at every request, ftpPort at every FTP connect (none or 0 means 21).
std::unique_ptr<BoxClient> makeBoxClient(std::function<QString()> address, std::function<int()> ftpPort = {});

// The entry point of the loadable module boxvisor_curl; box/box_module.cpp looks it up by name.

#include "box/curl_box_client.h"

extern "C" {

__attribute__((visibility("default"))) BoxClient *boxvisorMakeBoxClient(const std::function<QString()> *address,
                                                                         const std::function<int()> *ftpPort)
{
    return makeCurlBoxClient(*address, *ftpPort).release();
}

}

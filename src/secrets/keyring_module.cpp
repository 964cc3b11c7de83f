#include "secrets/secret_store.h"

#include "common/module_loader.h"

std::unique_ptr<SecretStore> makeKeyringStore()
{
    static const char ModuleName[] = "libboxvisor_keyring.so";
#ifdef BOXVISOR_KEYRING_MODULE
    const char *built = BOXVISOR_KEYRING_MODULE;
#else
    const char *built = nullptr;
#endif
    static void *handle = nullptr;
    if (!handle)
        handle = loadModule(ModuleName, built, QStringLiteral("den Schlüsselbund"));
    using Make = SecretStore *(*)();
    return std::unique_ptr<SecretStore>(reinterpret_cast<Make>(moduleEntry(handle, ModuleName, "boxvisorMakeKeyringStore"))());
}

/*
 * Loads the keyring module once, on the first call, and builds each store through its exported
 * factory function.
 */
#include "secrets/secret_store.h"

#include "common/module_loader.h"

std::unique_ptr<SecretStore> makeKeyringStore()
{
    static ProgramModule module("libboxvisor_keyring.so", BOXVISOR_KEYRING_MODULE, QStringLiteral("den Schlüsselbund"));
    using Make = SecretStore *(*)();
    return std::unique_ptr<SecretStore>(module.entry<Make>("boxvisorMakeKeyringStore")());
}

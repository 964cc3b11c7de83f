// The least a CAPI application can do for an incoming call: one thread that waits for each
// message and ignores every offered call at once (CONNECT_RESP, Reject 1). The reference the
// program's answer time is measured against (call_answer_bench). Talks to libcapi20 directly.
//
//   capi_bare_client [controller]   (default 1; runs until killed; the library finds the exchange
//                                    through $HOME)

#include <capi20.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned char *put16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

unsigned char *put32(unsigned char *p, unsigned v)
{
    return put16(put16(p, v & 0xFFFF), v >> 16);
}

unsigned get32(const unsigned char *p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

void header(unsigned char *m, unsigned length, unsigned appl, unsigned command, unsigned number)
{
    put16(m, length);
    put16(m + 2, appl);
    m[4] = static_cast<unsigned char>(command >> 8);
    m[5] = static_cast<unsigned char>(command & 0xFF);
    put16(m + 6, number);
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned controller = argc > 1 ? unsigned(std::atoi(argv[1])) : 1;
    unsigned appl = 0;
    if (capi20_isinstalled() != 0 || capi20_register(1, 2, 128, &appl) != 0) {
        std::fprintf(stderr, "capi_bare_client: no CAPI\n");
        return 1;
    }
    unsigned char buffer[2200];
    std::memset(buffer, 0, sizeof buffer);
    // LISTEN_REQ on the controller, every CIP value.
    header(buffer, 26, appl, 0x0580, 1);
    unsigned char *p = put32(buffer + 8, controller);
    p = put32(p, 0);
    p = put32(p, 0x1FFF03FF);
    p = put32(p, 0);
    *p++ = 0;
    *p++ = 0;
    capi20_put_message(appl, buffer);
    std::printf("capi_bare_client listening\n");
    std::fflush(stdout);
    for (;;) {
        if (capi20_waitformessage(appl, nullptr) != 0)
            continue;
        unsigned char *m = nullptr;
        if (capi20_get_message(appl, &m) != 0 || !m)
            continue;
        const unsigned command = unsigned(m[4]) << 8 | m[5];
        const unsigned number = unsigned(m[6]) | unsigned(m[7]) << 8;
        const unsigned plci = get32(m + 8);
        std::memset(buffer, 0, sizeof buffer);
        if (command == 0x0282) { // CONNECT_IND: ignore
            header(buffer, 19, appl, 0x0283, number);
            p = put32(buffer + 8, plci);
            p = put16(p, 1);
            capi20_put_message(appl, buffer);
        } else if (command == 0x0482 || command == 0x0882) { // DISCONNECT_IND, INFO_IND
            header(buffer, 12, appl, command + 1, number);
            put32(buffer + 8, plci);
            capi20_put_message(appl, buffer);
        }
    }
}

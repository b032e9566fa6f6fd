#include "kvodbg/dap/win32/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/framing.h"
#include "kvodbg/dap/messages.h"
#include "kvodbg/dap/win32/transport.h"
#include "kvodbg/session/win32/desktop_start.h"

namespace kvodbg {
namespace {

// How long a refused connection has to send its first request before it is closed.
constexpr DWORD kRefusalReadMs = 10000;
// How long a console event (a Ctrl-C, the wrapper's way of passing on SIGINT, SIGTERM and
// SIGHUP; a console that closes) waits for the session to end; the process ends after it.
constexpr DWORD kStopMs = 30000;

// A console event ends the listener the way the end of a connection ends a session: the
// handler runs on a thread of its own, shuts the active connection (whose session then
// closes the host, the channel and a temporary output directory) and waits for the loop
// to have finished.
HANDLE g_stop = nullptr;    // set by the handler: listen no more
HANDLE g_stopped = nullptr; // set by the loop once it has let everything go
SRWLOCK g_activeLock = SRWLOCK_INIT;
SOCKET g_active = INVALID_SOCKET; // the connection of the session that runs

BOOL WINAPI onConsoleEvent(DWORD) {
    SetEvent(g_stop);
    AcquireSRWLockExclusive(&g_activeLock);
    if (g_active != INVALID_SOCKET) shutdown(g_active, SD_BOTH);
    ReleaseSRWLockExclusive(&g_activeLock);
    WaitForSingleObject(g_stopped, kStopMs);
    return TRUE;
}

void setActive(SOCKET socket) {
    AcquireSRWLockExclusive(&g_activeLock);
    g_active = socket;
    // A stop that came just before the connection did ends its session at once.
    if (socket != INVALID_SOCKET && WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0)
        shutdown(socket, SD_BOTH);
    ReleaseSRWLockExclusive(&g_activeLock);
}

bool sendAll(SOCKET socket, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const int sent = send(socket, data + done, static_cast<int>(size - done), 0);
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

class SocketConnection : public Connection {
  public:
    explicit SocketConnection(SOCKET socket) : socket_(socket) {}
    DWORD read(char* buffer, DWORD room) override {
        const int got = recv(socket_, buffer, static_cast<int>(room), 0);
        return got > 0 ? static_cast<DWORD>(got) : 0;
    }
    bool write(const char* data, size_t size) override { return sendAll(socket_, data, size); }
    bool interrupt() override {
        shutdown(socket_, SD_BOTH);
        return true;
    }

  private:
    SOCKET socket_;
};

std::string peerOf(SOCKET socket) {
    sockaddr_in peer{};
    int size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "?";
    return std::string(inet_ntoa(peer.sin_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
}

// An accepted socket has the listening socket's event selection and non-blocking mode:
// a session's socket blocks in its reader's thread.
void makeBlocking(SOCKET socket) {
    WSAEventSelect(socket, nullptr, 0);
    u_long nonBlocking = 0;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

struct Refusal {
    SOCKET socket;
    std::string where;
};

// A connection while a session is active: its first request (initialize, from an editor)
// is answered with an error the editor shows, then terminated, then the connection closes.
// Input that is not the protocol, or a first message other than initialize, is closed
// unanswered, as a session would.
DWORD WINAPI refuse(void* argument) {
    Refusal* r = static_cast<Refusal*>(argument);
    makeBlocking(r->socket);
    const DWORD timeout = kRefusalReadMs;
    setsockopt(r->socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    std::string answer;
    MessageWriter out([&](const std::string& body) { answer += frameMessage(body); });
    DapFramer framer;
    char buffer[4096];
    for (;;) {
        const int got = recv(r->socket, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        framer.feed(buffer, static_cast<size_t>(got));
        std::string text;
        const DapFramer::Item item = framer.next(text);
        if (item == DapFramer::Item::None) continue;
        if (item != DapFramer::Item::Message) break;
        const nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
        if (!isInitializeRequest(request)) break;
        out.fail(request, ErrorId::Busy,
                 "kvodbg is serving another debugging session on " + r->where +
                     " (one session at a time): try again once it has ended");
        out.event("terminated");
        break;
    }
    sendAll(r->socket, answer.data(), answer.size());
    shutdown(r->socket, SD_SEND);
    closesocket(r->socket);
    delete r;
    return 0;
}

void refuseOnItsOwnThread(SOCKET socket, const std::string& where) {
    fprintf(stderr, "kvodbg: a connection from %s refused: a session is active\n",
            peerOf(socket).c_str());
    Refusal* r = new Refusal{socket, where};
    HANDLE thread = CreateThread(nullptr, 0, refuse, r, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
        return;
    }
    closesocket(socket);
    delete r;
}

} // namespace

int listenForDebugAdapter(Api& api, const ListenAddress& address) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        fputs("kvodbg: cannot use sockets (WSAStartup)\n", stderr);
        return 1;
    }
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (server == INVALID_SOCKET) {
        fputs("kvodbg: cannot make a socket\n", stderr);
        return 1;
    }
    // No other program may bind the port beside us and take our connections.
    BOOL exclusive = TRUE;
    setsockopt(server, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<u_short>(address.port));
    at.sin_addr.s_addr = inet_addr(address.host.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(server, 4) != 0) {
        fprintf(stderr, "kvodbg: cannot listen on %s:%d (error %d)\n", address.host.c_str(),
                address.port, WSAGetLastError());
        closesocket(server);
        return 1;
    }
    int size = sizeof at;
    getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string where = address.host + ":" + std::to_string(ntohs(at.sin_port));
    fprintf(stderr, "kvodbg: listening on %s\n", where.c_str());
    if (!address.loopback())
        fprintf(stderr,
                "kvodbg: %s is not the loopback: whoever can reach it can run programs "
                "as this user through the adapter\n",
                address.host.c_str());
    fflush(stderr);
    startDesktopInBackground(); // before the first host's first window needs it

    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
    WSAEVENT incoming = WSACreateEvent();
    WSAEventSelect(server, incoming, FD_ACCEPT);
    for (;;) {
        const HANDLE waits[] = {g_stop, incoming};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) break;
        WSANETWORKEVENTS events;
        WSAEnumNetworkEvents(server, incoming, &events); // resets the event
        SOCKET client = accept(server, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        makeBlocking(client);
        BOOL noDelay = TRUE; // small messages both ways: no waiting to fill a packet
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay);
        const std::string peer = peerOf(client);
        fprintf(stderr, "kvodbg: a session from %s\n", peer.c_str());
        // Whoever else connects meanwhile is told that this one is active.
        ExtraWake others;
        others.event = incoming;
        others.onSet = [&]() {
            WSAEnumNetworkEvents(server, incoming, &events);
            for (SOCKET other; (other = accept(server, nullptr, nullptr)) != INVALID_SOCKET;)
                refuseOnItsOwnThread(other, where);
        };
        SocketConnection connection(client);
        setActive(client);
        serveSession(api, connection, others);
        setActive(INVALID_SOCKET);
        closesocket(client);
        if (WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0) {
            fprintf(stderr, "kvodbg: the session from %s has ended\n", peer.c_str());
            break;
        }
        fprintf(stderr, "kvodbg: the session from %s has ended; listening on %s\n", peer.c_str(),
                where.c_str());
        fflush(stderr);
    }
    fputs("kvodbg: no longer listening\n", stderr);
    fflush(stderr);
    closesocket(server);
    SetEvent(g_stopped);
    return 0;
}

} // namespace kvodbg

/*
 * Lets one process own the data directory and routes later starts to it. `claim_instance` tries a
 * file lock: the winner gets an `InstanceServer` that keeps the descriptor, and a loser sends one
 * line over the Unix socket and waits for "ok". On the server, `on_incoming` checks the peer and
 * starts an asynchronous read, and `on_line` answers and delivers the address. The lock alone
 * decides who runs; the socket file may be stale.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "instance_rules.h"

namespace kinnest {
namespace {

// One accepted connection while its line is read.
struct PendingLine {
  // Not owned, and possibly destroyed before a cancelled read reports back.
  InstanceServer* server;
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GDataInputStream> input;
};

// A later start's side: connects, sends the line, waits for the answer. The running shell may be
// between taking the lock and listening, so the connection is tried for a few seconds.
bool hand_over(const std::string& socket_path, const std::string& line) {
  // Failed connections are retried every 100 ms until five seconds have passed; the steady clock
  // ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    g_autoptr(GError) error = nullptr;
    GObjectPtr<GSocket> socket = adopt_ref(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error));
    if (!socket) return false;
    // Limits each blocking call to five seconds, so a shell that accepts but never answers cannot
    // hang this start.
    g_socket_set_timeout(socket.get(), 5);
    GObjectPtr<GSocketAddress> address = adopt_ref(g_unix_socket_address_new(socket_path.c_str()));
    if (g_socket_connect(socket.get(), address.get(), nullptr, &error)) {
      const gssize sent = g_socket_send(socket.get(), line.data(), line.size(), nullptr, &error);
      char answer[8] = {};
      // A short send counts as failure. At most 7 of the 8 bytes are filled, which keeps the text
      // terminated: "ok\n" gives 3 bytes and passes, "no\n" fails the comparison.
      const gssize got = sent == static_cast<gssize>(line.size())
                             ? g_socket_receive(socket.get(), answer, sizeof answer - 1, nullptr, &error)
                             : -1;
      return got >= 2 && std::strncmp(answer, "ok", 2) == 0;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      g_warning("Kinnest: cannot reach the running window: %s", error->message);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

// Takes over the locked descriptor; the destructor closes it.
InstanceServer::InstanceServer(int lock_fd, std::string socket_path)
    : lock_fd_(lock_fd), socket_path_(std::move(socket_path)), cancellable_(adopt_ref(g_cancellable_new())) {}

// The order matters. Cancelling comes first so that open reads end without using this object. The
// socket file is removed while the lock is still held; after the lock is released, the path could
// already belong to a new shell's socket.
InstanceServer::~InstanceServer() {
  g_cancellable_cancel(cancellable_.get());
  incoming_.reset();
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    unlink(socket_path_.c_str());
  }
  // Closing the descriptor gives up the lock.
  if (lock_fd_ >= 0) close(lock_fd_);
}

bool InstanceServer::listen() {
  // A Unix socket address has room for a short path only, so the length is checked before anything
  // is created.
  if (!fits_unix_socket_path(socket_path_)) {
    g_warning("Kinnest: the data directory's path is too long for the window's socket");
    return false;
  }
  // A socket file left by a shell that did not end cleanly; the lock says none runs now.
  unlink(socket_path_.c_str());
  service_ = adopt_ref(g_socket_service_new());
  GObjectPtr<GSocketAddress> address = adopt_ref(g_unix_socket_address_new(socket_path_.c_str()));
  g_autoptr(GError) error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &error)) {
    g_warning("Kinnest: cannot listen for later starts: %s", error->message);
    // An empty `service_` tells the destructor that there is no socket to close and no file to
    // remove.
    service_.reset();
    return false;
  }
  // Only this user may write to it (the directory is the user's own too).
  chmod(socket_path_.c_str(), 0600);
  incoming_ = connect_signal(service_.get(), "incoming", &InstanceServer::on_incoming, this);
  g_socket_service_start(service_.get());
  return true;
}

gboolean InstanceServer::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                     gpointer data) {
  auto* self = static_cast<InstanceServer*>(data);
  // The peer must be this user: another account on the machine cannot steer the window.
  g_autoptr(GError) error = nullptr;
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_autoptr(GCredentials) peer = g_socket_get_credentials(socket, &error);
  if (peer == nullptr || g_credentials_get_unix_user(peer, nullptr) != getuid()) {
    g_warning("Kinnest: refused a connection from another user");
    return TRUE;
  }
  // The added reference keeps the connection open after this handler returns. `on_line` takes
  // ownership of `pending` and frees it, on cancellation and errors as well.
  auto* pending = new PendingLine{self, add_ref(connection), nullptr};
  GInputStream* raw = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  pending->input = adopt_ref(g_data_input_stream_new(raw));
  g_data_input_stream_read_line_async(pending->input.get(), G_PRIORITY_DEFAULT,
                                      self->cancellable_.get(), &InstanceServer::on_line, pending);
  return TRUE;
}

void InstanceServer::on_line(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingLine> pending(static_cast<PendingLine*>(data));
  g_autoptr(GError) error = nullptr;
  gsize length = 0;
  g_autofree char* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
  // This check must precede any use of `pending->server`, since the destructor cancels the read
  // and the callback may run after it.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the server is gone
  // A failed read, or a connection closed before sending anything, gives a null line and is
  // answered "no".
  const auto handoff = line ? parse_handoff_line(std::string_view(line, length)) : std::nullopt;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(pending->connection.get()));
  const char* answer = handoff ? "ok\n" : "no\n";
  g_output_stream_write_all(out, answer, std::strlen(answer), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(pending->connection.get()), nullptr, nullptr);
  // Delivered last, so the later start has its answer and can end without waiting for the open
  // handler.
  if (handoff) pending->server->deliver(handoff->uri);
}

void InstanceServer::deliver(const std::optional<std::string>& uri) {
  if (handler_) handler_(uri);
}

InstanceClaim claim_instance(const std::string& data_dir, const std::optional<std::string>& uri) {
  const InstancePaths paths = instance_paths(data_dir);
  // The file stays in place between runs; only the lock on it counts. O_CLOEXEC keeps the
  // descriptor from programs the shell launches, which would otherwise hold the lock after the
  // shell ends.
  const int fd = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceUnavailable{std::string("cannot open the lock: ") + std::strerror(errno)};
  // LOCK_NB makes the call return at once; EWOULDBLOCK then means that another process holds the
  // lock.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    auto server = std::make_unique<InstanceServer>(fd, paths.socket);
    server->listen();
    return server;
  }
  // Saved first because `close` may change `errno`.
  const int failure = errno;
  close(fd);
  if (failure != EWOULDBLOCK) {
    return InstanceUnavailable{std::string("cannot take the lock: ") + std::strerror(failure)};
  }
  if (hand_over(paths.socket, handoff_line(uri))) return HandedOver{};
  return HandOverFailed{"the running window did not answer"};
}

}  // namespace kinnest

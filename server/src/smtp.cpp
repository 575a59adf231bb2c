/*
 * Turns mails into SMTP text and hands them to a relay over a plain socket, one connection per
 * mail. The calling thread composes the message and queues it; the worker thread takes items in
 * arrival order and runs the SMTP dialogue. The queue and the stop flag are the state both threads
 * change, and both are touched only under the mutex. Once stopping is set, the worker still
 * delivers what is queued before it ends.
 */
#include "smtp.h"

#include <glib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "outbox.h"

namespace kinnest {

// The search for '>' starts at the '<', so an earlier '>' cannot match. For "A <a@b>", open is 2
// and close is 6, so 3 characters from index 3 give "a@b".
std::string envelopeAddress(const std::string& from) {
  const size_t open = from.find('<');
  const size_t close = from.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    return from.substr(open + 1, close - open - 1);
  }
  return from;
}

namespace {

// Header values come from our own texts and checked addresses; line breaks are removed anyway
// so that no value can add a header.
std::string headerValue(const std::string& v) {
  std::string out;
  for (char c : v) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return out;
}

std::string encodedSubject(const std::string& subject) {
  for (unsigned char c : subject) {
    if (c >= 0x80) {
      // Base64 output holds no line breaks, so this branch needs no headerValue; pure ASCII
      // subjects fall through to it.
      g_autofree char* b64 =
          g_base64_encode(reinterpret_cast<const guchar*>(subject.data()), subject.size());
      return std::string("=?UTF-8?B?") + b64 + "?=";
    }
  }
  return headerValue(subject);
}

}  // namespace

std::string composeMessage(const std::string& from, const Mail& mail, const std::string& date) {
  std::string out;
  out += "From: " + headerValue(from) + "\r\n";
  out += "To: " + headerValue(mail.to) + "\r\n";
  out += "Subject: " + encodedSubject(mail.subject) + "\r\n";
  out += "Date: " + headerValue(date) + "\r\n";
  out += "Message-ID: <" + mail.id + "@kinnest>\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n\r\n";
  size_t start = 0;
  const std::string& text = mail.text;
  // The bound is <= so that the piece after the last '\n' is written too, even when empty: "a\n"
  // gives "a" and a blank line, and an empty text gives one blank line. The output therefore ends
  // in CRLF, which deliver needs to put the closing dot on its own line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line of just "." would end the DATA section early, so a leading dot is doubled; the
    // receiver takes one off. ".a" is sent as "..a".
    if (!line.empty() && line.front() == '.') line.insert(line.begin(), '.');
    out += line + "\r\n";
    start = end + 1;
  }
  return out;
}

SmtpRelay::SmtpRelay(std::string host, int port, std::string from)
    : host_(std::move(host)), port_(port), from_(std::move(from)) {
  // Started in the body, when the queue, mutex and condition variable that loop uses already
  // exist.
  thread_ = std::thread([this] { loop(); });
}

SmtpRelay::~SmtpRelay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Waits until loop has worked through the queue, so destruction can take as long as the
  // remaining deliveries.
  thread_.join();
}

void SmtpRelay::send(const Mail& mail) {
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree char* date = g_date_time_format(now, "%a, %d %b %Y %H:%M:%S +0000");
  // Composed before the lock is taken, so the mutex is held just for the push.
  Item item{mail.to, composeMessage(from_, mail, date)};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  ready_.notify_one();
}

void SmtpRelay::loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends on stopping or on a queued item, so an empty queue here means stopping.
      // Testing the queue rather than the flag is what lets the remaining mails go out.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs after the lock's scope has closed, so send never waits for the network. A failed mail
    // is logged and dropped.
    if (auto sent = deliver(item); !sent) {
      g_warning("smtp: mail to %s not sent: %s", item.to.c_str(), sent.error().c_str());
    }
  }
}

namespace {

// Owns one socket; one owner only.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool readReply(int fd, std::string& buffer, int& code) {
  // A reply is one or more lines "NNN-..." ending with "NNN ...".
  for (;;) {
    size_t nl;
    // Bytes after a complete reply stay in the buffer for the next call. "250-A\r\n250 B\r\n"
    // skips the first line, as its fourth character is '-', and returns 250 from the second.
    while ((nl = buffer.find("\r\n")) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 2);
      if (line.size() >= 3 && (line.size() == 3 || line[3] == ' ')) {
        code = std::atoi(line.substr(0, 3).c_str());
        return true;
      }
    }
    char chunk[1024];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero means the relay closed the connection; a negative value is an error or the receive
    // timeout.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which would end the process by default. One call may take just part of the data, hence the
    // loop.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Result<Done, std::string> SmtpRelay::deliver(const Item& item) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(port_);
  if (getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return "cannot resolve " + host_;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
  Fd sock;
  for (addrinfo* a = found; a; a = a->ai_next) {
    sock.fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (sock.fd < 0) continue;
    timeval timeout{30, 0};
    // Set before connect so that no single receive or send blocks for more than 30 seconds.
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(sock.fd, a->ai_addr, a->ai_addrlen) == 0) break;
    close(sock.fd);
    // Reset so that Fd's destructor does not close the same descriptor again, and so that the
    // check after the loop sees that no address worked.
    sock.fd = -1;
  }
  if (sock.fd < 0) {
    return "cannot connect to " + host_ + ":" + port;
  }
  std::string buffer;
  std::string error;
  int code = 0;
  // Sends one command and waits for its reply; an empty command just reads, which is how the
  // greeting is taken. 251 also passes where 250 is expected, since it means the relay accepts and
  // forwards.
  auto step = [&](const std::string& command, int expected) {
    if (!command.empty() && !sendAll(sock.fd, command)) {
      error = "connection lost";
      return false;
    }
    if (!readReply(sock.fd, buffer, code) ||
        (code != expected && !(expected == 250 && code == 251))) {
      error = "relay answered " + std::to_string(code) + " to " +
              (command.empty() ? std::string("greeting") : command.substr(0, command.find(' ')));
      return false;
    }
    return true;
  };
  const std::string from = envelopeAddress(from_);
  // The && chain stops at the first failed step, so error describes that step. The order is the
  // one SMTP demands: the message text may follow only after 354.
  const bool sent = step("", 220) && step("EHLO kinnest\r\n", 250) &&
                    step("MAIL FROM:<" + from + ">\r\n", 250) &&
                    step("RCPT TO:<" + item.to + ">\r\n", 250) && step("DATA\r\n", 354) &&
                    step(item.data + ".\r\n", 250) && step("QUIT\r\n", 221);
  if (sent) return Done{};
  return error;
}

}  // namespace kinnest

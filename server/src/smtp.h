// Plain SMTP to a relay (RFC 5321), on a thread of its own so a slow relay holds up nobody.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "result.h"

namespace kinnest {

struct Mail;

// The DATA section of a mail: headers, blank line, body, dot-stuffed, CRLF line ends.
std::string composeMessage(const std::string& from, const Mail& mail, const std::string& date);
// The bare address inside "Name <addr>" or the text itself.
std::string envelopeAddress(const std::string& from);

class SmtpRelay {
 public:
  SmtpRelay(std::string host, int port, std::string from);
  ~SmtpRelay();
  void send(const Mail& mail);

 private:
  struct Item {
    std::string to;
    std::string data;
  };
  void loop();
  Result<Done, std::string> deliver(const Item& item);

  std::string host_;
  int port_;
  std::string from_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kinnest

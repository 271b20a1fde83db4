#pragma once
// A mail message as a standard MIME (.eml) file, and the plain-text form of an HTML body.
#include <string>

#include "platform/MailComposer.h"

namespace plat::backend {

// `attachmentBytes` are the bytes of message.attachment (read by the caller); `unixTime` is the
// Date header's time. Lines end in CRLF; every part is base64 encoded; the message carries
// "X-Unsent: 1" so mail programs open it as a draft ready to send.
std::string buildMimeMessage(const MailMessage& message, const std::string& attachmentBytes,
                             double unixTime);

// Paragraphs and line breaks become new lines, links "text (address)", tags are dropped and
// character references decoded.
std::string htmlToText(const std::string& html);

std::string base64Encode(const std::string& bytes, size_t lineLength = 76);

}  // namespace plat::backend

#pragma once
// Writing an e-mail: the app prepares the message (recipients, subject, plain or HTML body, one
// attachment) and the user finishes and sends it in their own mail program.
//
// The desktop cannot learn whether a mail was really sent, so the result says where the mail
// went: HandedOver when the user's mail program took it (it opens with the message ready; the
// user may still send it or not), Saved when no mail program is set up (or the one set up cannot
// take an attachment, as a web mail opened in the browser) and the message was written as a
// standard .eml file into the "Yulemimic Outbox" folder in the user's documents (the folder is
// then shown), Failed when neither worked. Sent is for a back end that knows the mail left.
// resultMessage() gives the texts to show for each.
//
// Back ends: DesktopMailComposer (xdg-email, .eml fallback) and RecordingMailComposer (records
// messages, answers what the test scripts). Until the shell installs the desktop back end, the
// recording one is in place.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

namespace backend {
class SerialWorker;
}

struct MailAttachment {
    std::string path;      // the file to attach, or
    std::string data;      // its bytes, when path is empty
    std::string mimeType;  // "video/mp4"
    std::string fileName;  // the name the recipient sees: "Yulemimic.mp4"
};

struct MailMessage {
    std::vector<std::string> to;  // may be empty: the user fills it in
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::optional<MailAttachment> attachment;
};

enum class MailResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3, HandedOver = 4 };

class MailComposer {
  public:
    // Called on the main thread, on a later turn of the run loop; `error` describes a failure.
    using Completion = std::function<void(MailResult result, const std::string& error)>;

    virtual ~MailComposer() = default;
    static MailComposer& shared();
    static void install(std::unique_ptr<MailComposer> composer);  // nullptr: back to recording

    virtual bool canSendMail() const = 0;
    virtual void compose(MailMessage message, Completion done) = 0;

    // The text to show for a result, looked up in the localisation table: "Mail was sent.",
    // "Your mail was handed to your mail program: send it from there.", "Mail was saved to drafts
    // folder.", or "Mail was not sent. Error:" followed by a space and the error; nothing for
    // Cancelled. The English table words the saved one for the desktop: "Your mail was saved in
    // the Yulemimic Outbox folder of your documents."
    static std::string resultMessage(MailResult result, const std::string& error);
    // A plausible e-mail address that cannot be taken for a program option.
    static bool isValidAddress(const std::string& address);
    // Whether the mail program of this desktop entry ("thunderbird.desktop") takes an attached
    // file from xdg-email; web mail in a browser and most others drop it silently.
    static bool handlerTakesAttachments(const std::string& desktopEntry);
};

class DesktopMailComposer : public MailComposer {
  public:
    // outboxDir: where .eml files go (default: "Yulemimic Outbox" in the user's documents).
    // attachmentsDir: where attachments get their names before the hand-over (default: the
    // caches folder's "MailAttachments").
    explicit DesktopMailComposer(std::string outboxDir = {}, std::string attachmentsDir = {});
    ~DesktopMailComposer() override;

    bool canSendMail() const override { return true; }
    void compose(MailMessage message, Completion done) override;

    // How long a mail program that does not return at once is waited for before the hand-over
    // counts as done (it stays open with the message).
    void setHandOverPatience(double seconds) { patience_ = seconds; }
    // Blocks until the messages given so far are handed over or saved (their completions are
    // then posted to the main run loop).
    void waitForPendingWork();

    static const char* outboxFolderName() { return "Yulemimic Outbox"; }
    // Every mail's attachment lies in a folder of its own under the attachments folder, so a
    // compose window still open keeps its file; folders older than this are removed when the
    // next mail is prepared.
    static constexpr double kAttachmentKeepSeconds = 7 * 86400;

  private:
    struct Folders {
        std::string outbox, attachments;
    };
    MailResult deliver(const MailMessage& message, const Folders& folders, double unixTime,
                       std::string* error, std::string* savedTo);
    std::string outboxDir_, attachmentsDir_;
    double patience_ = 5.0;
    int handOvers_ = 0;  // names the attachment folders (worker thread only)
    std::unique_ptr<backend::SerialWorker> worker_;
};

class RecordingMailComposer : public MailComposer {
  public:
    std::vector<MailMessage> composed;
    bool canSend = true;
    MailResult answer = MailResult::Sent;
    std::string answerError;

    bool canSendMail() const override { return canSend; }
    void compose(MailMessage message, Completion done) override;
};

}  // namespace plat

/*
 * Holds the process-wide composer and implements both back ends. DesktopMailComposer::compose
 * fixes the folders and the time on the caller's thread, then checks the recipients in a job on
 * its serial worker. deliver tries a hand-over through xdg-mime and xdg-email and falls back to a
 * .eml file in the outbox. The completion is posted to the main run loop, which first shows the
 * outbox when a file was saved. RecordingMailComposer stores each message and posts its preset
 * answer.
 */
#include "platform/MailComposer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"
#include "platform/UserDirs.h"
#include "platform/backend/MimeMessage.h"
#include "platform/backend/SerialWorker.h"
#include "platform/backend/Subprocess.h"

namespace plat {

namespace {

std::unique_ptr<MailComposer>& installed() {
    // Starts as a recording composer, and install(nullptr) puts one back, so shared() always has
    // an object to return.
    static std::unique_ptr<MailComposer> composer = std::make_unique<RecordingMailComposer>();
    return composer;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A file name from the subject: letters, digits, spaces and a few marks; "Mail" when nothing is
// left.
std::string fileStem(const std::string& subject) {
    std::string stem;
    for (char c : subject) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 text survives. Any other mark becomes one space
        // unless the stem already ends in a space. So "Hi/there?" becomes "Hi there ", and the
        // trim turns it into "Hi there".
        if (u >= 0x80 || std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.' ||
            c == ',' || c == '!' || c == '\'')
            stem += c;
        else if (!stem.empty() && stem.back() != ' ')
            stem += ' ';
        // The 80-byte cap can cut a multi-byte character in two; the loop below trims such a cut.
        if (stem.size() >= 80) break;
    }
    stem = trim(stem);
    while (!stem.empty() && stem.front() == '.') stem.erase(0, 1);
    // Never cut a UTF-8 sequence in two.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
        size_t lead = stem.size() - 1;
        while (lead > 0 && (static_cast<unsigned char>(stem[lead]) & 0xC0) == 0x80) --lead;
        const auto first = static_cast<unsigned char>(stem[lead]);
        // The sequence length comes from the lead byte. Suppose the stem ends in two bytes of a
        // sequence whose lead byte is from 0xE0. Then want is 3 and size minus lead is 2, so both
        // bytes are erased and the new last byte is checked.
        const size_t want = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (stem.size() - lead == want) break;
        stem.erase(lead);
    }
    return stem.empty() ? "Mail" : stem;
}

}  // namespace

MailComposer& MailComposer::shared() {
    return *installed();
}

void MailComposer::install(std::unique_ptr<MailComposer> composer) {
    installed() = composer ? std::move(composer) : std::make_unique<RecordingMailComposer>();
}

std::string MailComposer::resultMessage(MailResult result, const std::string& error) {
    switch (result) {
        case MailResult::Sent:
            return localized("Mail was sent.");
        case MailResult::HandedOver:
            return localized("Your mail was handed to your mail program: send it from there.");
        case MailResult::Saved:
            return localized("Mail was saved to drafts folder.");
        case MailResult::Failed:
            return localized("Mail was not sent. Error:") + " " + error;
        case MailResult::Cancelled:
            break;
    }
    return {};
}

bool MailComposer::isValidAddress(const std::string& a) {
    // An address with a leading '-' would be read by xdg-email as an option.
    if (a.empty() || a.size() > 254 || a[0] == '-') return false;
    const auto at = a.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == a.size()) return false;
    for (char c : a) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == ',' || c == ';' || c == '<' || c == '>' || c == '"' ||
            c == '?' || c == '&' || c == '(' || c == ')' || c == '\\' || c == ':')
            return false;
    }
    return a.find('.', at) != std::string::npos;
}

bool MailComposer::handlerTakesAttachments(const std::string& desktopEntry) {
    std::string id;
    // The entry is lowercased, so it matches the list below in any case, as a substring.
    for (char c : desktopEntry)
        id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // xdg-email hands the file to these (Thunderbird by its command line, the others by the
    // mailto URI's "attach").
    for (const char* known :
         {"thunderbird", "icedove", "seamonkey", "evolution", "kmail", "claws-mail", "sylpheed"})
        if (id.find(known) != std::string::npos) return true;
    return false;
}

// --- Desktop -------------------------------------------------------------------------------

namespace {

// Removes attachment folders older than the keep time; each is named "<unix seconds>-<n>".
void removeOldAttachmentFolders(const std::string& root, double unixTime) {
    for (const std::string& name : listDirectory(root)) {
        double made = 0;
        try {
            // A name without a leading number makes stod throw and counts as made at 0, so it is
            // removed. "500-1-1" reads as 500.
            made = std::stod(name.substr(0, name.find('-')));
        } catch (...) {
            made = 0;  // an older version's folder
        }
        if (unixTime - made > DesktopMailComposer::kAttachmentKeepSeconds)
            removeItem(joinPath(root, name));
    }
}

}  // namespace

DesktopMailComposer::DesktopMailComposer(std::string outboxDir, std::string attachmentsDir)
    : outboxDir_(std::move(outboxDir)),
      attachmentsDir_(std::move(attachmentsDir)),
      worker_(std::make_unique<backend::SerialWorker>()) {}

DesktopMailComposer::~DesktopMailComposer() = default;

void DesktopMailComposer::waitForPendingWork() {
    worker_->waitUntilIdle();
}

void DesktopMailComposer::compose(MailMessage message, Completion done) {
    // The outbox is looked up now, so a change of the user's folders applies to the next mail.
    Folders folders;
    folders.outbox =
        outboxDir_.empty() ? joinPath(UserDirs::documents(), outboxFolderName()) : outboxDir_;
    folders.attachments =
        attachmentsDir_.empty() ? Paths::cachesPath("MailAttachments") : attachmentsDir_;
    // One time value serves the attachment folder name, the age check and the built message.
    const double unixTime = plat::now() + kReferenceDateUnixOffset;
    // handOvers_ is touched only inside these worker jobs.
    worker_->run([this, message = std::move(message), done = std::move(done), unixTime, folders] {
        std::string error, savedTo;
        MailResult result = MailResult::Failed;
        // The loop does not stop at the first bad address, so the error names the last invalid
        // one. Any invalid address skips delivery and reports Failed.
        for (const auto& a : message.to) {
            if (!isValidAddress(a))
                error = localizedFormat("The address \"%@\" is not valid.", {a});
        }
        if (error.empty()) result = deliver(message, folders, unixTime, &error, &savedTo);
        // The results are copied into the posted task, so done runs on the main thread after the
        // worker job has finished.
        RunLoop::main().post([done, result, error, savedTo] {
            if (result == MailResult::Saved) URLOpener::shared().showFolder(savedTo);
            if (done) done(result, error);
        });
    });
}

MailResult DesktopMailComposer::deliver(const MailMessage& message, const Folders& folders,
                                        double unixTime, std::string* error, std::string* savedTo) {
    std::string attachmentPath;
    std::string attachmentBytes;
    if (message.attachment) {
        const MailAttachment& a = *message.attachment;
        if (!a.path.empty()) {
            auto bytes = readFile(a.path);
            if (!bytes) {
                *error =
                    localizedFormat("Cannot read the attachment %@.", {pathForDisplay(a.path)});
                return MailResult::Failed;
            }
            attachmentBytes = std::move(*bytes);
        } else {
            attachmentBytes = a.data;
        }
    }

    // xdg-mime prints the desktop entry of the mailto handler. Empty output after the trim means
    // no mail program, and the mail goes straight to the .eml.
    const std::string handler =
        trim(backend::runProcess({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, true)
                 .output);
    // A mail program that would drop the attachment does not get the mail: the .eml keeps it.
    if (!handler.empty() && (!message.attachment || handlerTakesAttachments(handler))) {
        // xdg-email refuses an empty --subject or --body: they are left out instead.
        std::vector<std::string> argv = {"xdg-email", "--utf8"};
        const std::string body =
            message.bodyIsHTML ? backend::htmlToText(message.body) : message.body;
        if (!message.subject.empty()) argv.insert(argv.end(), {"--subject", message.subject});
        if (!body.empty()) argv.insert(argv.end(), {"--body", body});
        bool ready = true;
        if (message.attachment) {
            // The attachment under the name the recipient should see, in a folder of its own.
            removeOldAttachmentFolders(folders.attachments, unixTime);
            std::string name = lastPathComponent(message.attachment->fileName);
            // A name starting with '.' or '-' gets a prefix, so it is neither hidden nor read as
            // an option: "-x.mp4" becomes "attachment-x.mp4".
            if (name.empty() || name[0] == '.' || name[0] == '-') name = "attachment" + name;
            // The seconds, the process id and a per-composer counter keep each mail's folder
            // distinct. removeOldAttachmentFolders reads the leading seconds back.
            const std::string dir =
                joinPath(folders.attachments, std::to_string(static_cast<long long>(unixTime)) +
                                                  "-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(++handOvers_));
            attachmentPath = joinPath(dir, name);
            // If the folder or the file cannot be written, the hand-over is skipped and the mail
            // falls through to the .eml.
            ready = createDirectories(dir) && writeFileAtomically(attachmentPath, attachmentBytes);
            argv.push_back("--attach");
            argv.push_back(attachmentPath);
        }
        for (const auto& a : message.to) argv.push_back(a);
        if (ready) {
            // Only a program that started and exited with status 0 counts as a hand-over; anything
            // else falls through to the .eml below.
            const auto r = backend::runProcessBriefly(argv, patience_);
            // Whether it is sent is up to the user now.
            if (r.started && r.exitStatus == 0) return MailResult::HandedOver;
        }
    }

    // No mail program (or it refused the message): a standard .eml in the outbox.
    const std::string eml = backend::buildMimeMessage(message, attachmentBytes, unixTime);
    std::string why;
    // The .eml carries the attachment bytes read above, so nothing is lost when the hand-over was
    // skipped. An empty path means the file could not be added, with the reason in why.
    const std::string path =
        addUniqueFile(folders.outbox, fileStem(message.subject), "eml", eml, {}, &why);
    if (path.empty()) {
        *error = why;
        return MailResult::Failed;
    }
    *savedTo = folders.outbox;
    // savedTo holds the folder, not the file, and the completion shows that folder.
    return MailResult::Saved;
}

// --- Recording -----------------------------------------------------------------------------

void RecordingMailComposer::compose(MailMessage message, Completion done) {
    composed.push_back(std::move(message));
    // answer and answerError are copied at call time, so later changes do not affect mails already
    // composed.
    RunLoop::main().post([done = std::move(done), r = answer, e = answerError] {
        if (done) done(r, e);
    });
}

}  // namespace plat

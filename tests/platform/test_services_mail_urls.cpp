// Opening URLs and handing mail to the user's mail program: the allow-list, the argument vectors
// the desktop programs receive (fake xdg-open, xdg-email and xdg-mime on PATH), and the .eml
// written when no mail program is set up, read back by a strict MIME reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/MailComposer.h"
#include "platform/MimeReader.h"
#include "platform/PhotoLibrary.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/Services.h"
#include "platform/ServicesFixture.h"
#include "platform/URLOpener.h"
#include "platform/UserDirs.h"
#include "platform/backend/MimeMessage.h"
#include "platform/backend/Subprocess.h"

using namespace plat;
using ymtest::ServicesTest;

namespace {

// The recording opener applies the scheme rules but records instead of launching; each case checks
// that canOpenURL and openURL agree. Scheme matching ignores case. A scheme must begin with a
// letter, and "http:" or "http:/" without "//host" is refused.
TEST(URLOpenerRule, OnlyWebMailAndOwnSchemesCanBeOpened) {
    RecordingURLOpener opener;
    // The scheme is registered in mixed case; the cases show it matches in lower and upper case.
    opener.addOwnScheme("Yulemimic");
    struct Case {
        const char* url;
        bool ok;
    };
    for (Case c : {Case{"http://example.com/", true}, Case{"HTTPS://example.com/a?b=c", true},
                   Case{"mailto:someone@example.com", true}, Case{"mailto:", true},
                   Case{"yulemimic://share/done", true}, Case{"YULEMIMIC:open", true},
                   Case{"fbauth://authorize", false}, Case{"otherapp://", false},
                   Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                   Case{"data:text/html,hi", false}, Case{"http:", false},
                   Case{"http:/example.com", false}, Case{"-http://x", false},
                   Case{"1http://x", false}, Case{"example.com", false}, Case{"", false}}) {
        EXPECT_EQ(opener.canOpenURL(c.url), c.ok) << c.url;
        EXPECT_EQ(opener.openURL(c.url), c.ok) << c.url;
    }
    // Spaces and control characters are refused even in an allowed scheme.
    EXPECT_FALSE(opener.openURL("http://example.com/a b"));
    EXPECT_FALSE(opener.openURL("http://example.com/\n-x"));
    // Only accepted URLs are recorded, in call order and with their original case.
    EXPECT_EQ(opener.openedURLs,
              (std::vector<std::string>{"http://example.com/", "HTTPS://example.com/a?b=c",
                                        "mailto:someone@example.com",
                                        "mailto:", "yulemimic://share/done", "YULEMIMIC:open"}));

    // With a handler for its own URLs, the app gets them back instead of the desktop.
    std::vector<std::string> own;
    // Once this handler is set, URLs in the app's own scheme go to it and are not recorded, so
    // openedURLs stays at six.
    opener.ownURLHandler = [&](const std::string& url) {
        own.push_back(url);
        return true;
    };
    EXPECT_TRUE(opener.openURL("yulemimic://again"));
    EXPECT_EQ(own, std::vector<std::string>{"yulemimic://again"});
    EXPECT_EQ(opener.openedURLs.size(), 6u);

    // Only absolute paths are accepted, so a value beginning with a dash cannot reach the desktop
    // program as an option.
    EXPECT_FALSE(opener.showFolder("relative/dir"));
    EXPECT_FALSE(opener.showFolder("-rf"));
    EXPECT_TRUE(opener.showFolder("/home/user/Documents"));
}

// A run loop is installed before Application::shared() is used and removed last. The opener is
// reset to nullptr so later tests do not see this recorder.
TEST(URLOpenerRule, ApplicationAnswersFromTheInstalledOpener) {
    RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>()));
    auto rec = std::make_unique<RecordingURLOpener>();
    RecordingURLOpener* r = rec.get();
    URLOpener::install(std::move(rec));
    EXPECT_TRUE(Application::shared().canOpenURL("https://example.com/x"));
    EXPECT_FALSE(Application::shared().canOpenURL("otherapp://"));
    EXPECT_TRUE(Application::shared().openURL("https://example.com/x"));
    EXPECT_FALSE(Application::shared().openURL("otherapp://"));
    EXPECT_EQ(r->openedURLs, std::vector<std::string>{"https://example.com/x"});
    URLOpener::install(nullptr);
    RunLoop::uninstall();
}

// fakeProgram puts a recording xdg-open on PATH, and calls() returns one argument list per run.
// The URL is full of shell syntax. Run through a shell, it would create "pwned"; here it must
// arrive as one untouched argument.
TEST_F(ServicesTest, DesktopOpenerPassesTheURLAsOneArgumentWithoutAShell) {
    fakeProgram("xdg-open", 0);
    DesktopURLOpener opener;
    const std::string tricky = "http://example.com/?q=$(touch%20pwned);x=`id`&y='1'|z";
    ASSERT_TRUE(opener.openURL(tricky));
    // Each run is awaited before the next step, so the comparison below sees both recorded calls.
    waitForCalls("xdg-open", 1);
    ASSERT_TRUE(opener.showFolder(home + "/My Documents"));
    waitForCalls("xdg-open", 2);
    EXPECT_EQ(calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{tricky}, {home + "/My Documents"}}));
    // Checked in both the working folder and the home folder, where a shell could have run the
    // command.
    EXPECT_FALSE(fileExists("pwned"));
    EXPECT_FALSE(fileExists(joinPath(home, "pwned")));
}

TEST_F(ServicesTest, DesktopOpenerReportsAMissingOpener) {
    // PATH holds only the fixture's folder of fakes, and no xdg-open was faked there. openURL must
    // report the failure.
    env.set("PATH", bin);  // no xdg-open anywhere
    DesktopURLOpener opener;
    EXPECT_FALSE(opener.openURL("https://example.com/"));
}

// pipe() sets no close-on-exec flag, so its read end stays open in this process. The child shell
// reports whether that descriptor number exists in itself.
TEST(ChildPrograms, InheritNoDescriptorOfTheApp) {
    // A descriptor opened without close-on-exec, as a library might leave one (a listening
    // socket, a connection): the mail program or browser must not get it.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string probe = "if [ -e /proc/self/fd/" + std::to_string(fds[0]) +
                              " ]; then echo inherited; else echo closed; fi";
    const auto r = backend::runProcess({"sh", "-c", probe}, true);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "closed\n");
}

// Paragraphs become blank lines and <br> a newline. Runs of spaces collapse and entities are
// decoded. Style and script contents and images are dropped. A link whose text differs from its
// href is written as "text (href)"; one whose text is the URL appears once.
TEST(MailText, HtmlBodiesBecomeReadablePlainText) {
    struct Case {
        const char* html;
        const char* text;
    };
    for (Case c : {
             Case{"<p>Video size: 1536 kB</p><p>Try <b>our</b> apps!</p>",
                  "Video size: 1536 kB\n\nTry our apps!"},
             Case{"<p><a "
                  "href=\"https://youtu.be/x?a=1&amp;b=2\">https://youtu.be/x?a=1&amp;b=2</a></p>",
                  "https://youtu.be/x?a=1&b=2"},
             Case{"<p><img src=\"http://h/i.png\">Santa Fun</p><p><a href='http://s/1'>Get "
                  "it</a></p>",
                  "Santa Fun\n\nGet it (http://s/1)"},
             Case{"line<br>next<br/>  spaced   out &lt;3 &#233;&#x20AC;",
                  "line\nnext\nspaced out <3 é€"},
             Case{"<style>p{color:red}</style><script>x<1</script>Hi", "Hi"},
             Case{"plain text", "plain text"},
         }) {
        EXPECT_EQ(backend::htmlToText(c.html), c.text) << c.html;
    }
}

// An address needs a local part, '@' and a dotted domain. A leading dash, whitespace, a newline, a
// comma, a query or angle brackets make it invalid, since each could add an option, header or
// recipient.
TEST(MailText, AddressesThatCannotBeTakenForOptions) {
    EXPECT_TRUE(MailComposer::isValidAddress("news@example.com"));
    EXPECT_TRUE(MailComposer::isValidAddress("first.last+tag@sub.example.org"));
    for (const char* bad : {"", "-oProxyCommand=x@example.com", "a@b", "@example.com", "a@",
                            "a b@example.com", "a@example.com\nBcc: x@y.z", "a@example.com,b@c.d",
                            "a@example.com?subject=x", "<a@example.com>"})
        EXPECT_FALSE(MailComposer::isValidAddress(bad)) << bad;
}

// Loads the shipped English table, so the expected strings are its desktop wording.
TEST(MailText, ResultMessagesStayNeutral) {
    // The literals the share screens use are the keys; the shipped English table words them for
    // a desktop, which cannot know whether a mail was sent.
    Localization::loadFromFolder(joinPath(YM_BUNDLE_DIR, "Localization"));
    EXPECT_EQ(MailComposer::resultMessage(MailResult::Sent, ""),
              "Your mail is ready in your mail program.");
    EXPECT_EQ(MailComposer::resultMessage(MailResult::Saved, ""),
              "Your mail was saved in the Yulemimic Outbox folder of your documents.");
    EXPECT_EQ(MailComposer::resultMessage(MailResult::Failed, "Disk full"),
              "Mail was not sent. Error: Disk full");
    // A cancelled mail yields an empty message, meaning there is nothing to show.
    EXPECT_EQ(MailComposer::resultMessage(MailResult::Cancelled, ""), "");
    Localization::setTables({});
    // With no tables, the literal key itself is the message.
    EXPECT_EQ(MailComposer::resultMessage(MailResult::Sent, ""), "Mail was sent.");
}

// Fixture for the desktop mail composer. A recording opener catches folders the composer shows.
// The user-dirs entry makes the documents folder $HOME/Docs, so the outbox is Docs/Yulemimic
// Outbox. A small video file is written as the attachment.
class Mail : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        auto rec = std::make_unique<RecordingURLOpener>();
        opener = rec.get();
        URLOpener::install(std::move(rec));
        writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
        video = joinPath(root, "AR_Video.mp4");
        // Built with an explicit length of 12 because the literal begins with zero bytes, which
        // would end a C-string constructor at once. The 5000 filler bytes follow.
        videoBytes = std::string(
                         "\0\0\0\x18"
                         "ftypmp42",
                         12) +
                     std::string(5000, '\xA7');
        ASSERT_TRUE(writeFileAtomically(video, videoBytes));
    }
    void TearDown() override {
        URLOpener::install(nullptr);
        ServicesTest::TearDown();
    }

    MailMessage videoMail() {
        MailMessage m;
        m.subject = "Yulemimic video";
        m.body = "<p>Video size: 4 kB</p><p>Visit <a href=\"http://example.com/\">us</a></p>";
        m.bodyIsHTML = true;
        // The attachment's name differs from the file's own name, so the tests can check that the
        // copy handed over carries the name the recipient sees.
        m.attachment = MailAttachment{video, {}, "video/mp4", "Yulemimic.mp4"};
        return m;
    }

    // Composes and waits for the answer on the main thread.
    std::pair<MailResult, std::string> send(DesktopMailComposer& composer, MailMessage m) {
        // compose runs on a worker. After waiting for it, no answer may have arrived yet; one turn
        // of the main loop must deliver it. Cancelled is only a default for the failure already
        // reported.
        std::optional<std::pair<MailResult, std::string>> got;
        composer.compose(std::move(m), [&](MailResult r, const std::string& e) { got = {r, e}; });
        composer.waitForPendingWork();
        EXPECT_FALSE(got.has_value()) << "the answer comes on the main loop, not from the worker";
        RunLoop::main().runOnce();
        EXPECT_TRUE(got.has_value());
        return got.value_or(std::pair{MailResult::Cancelled, std::string()});
    }

    std::string outbox() { return joinPath(home, "Docs/Yulemimic Outbox"); }

    RecordingURLOpener* opener = nullptr;
    std::string video, videoBytes;
};

TEST_F(Mail, HandsTheMessageToTheMailProgramWithAnArgumentVector) {
    // The fake xdg-mime prints a handler known to take attachments, so the composer hands the mail
    // over instead of saving it.
    fakeProgram("xdg-mime", 0, "thunderbird.desktop");
    fakeProgram("xdg-email", 0);
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m = videoMail();
    m.to = {"friend@example.com", "other@example.org"};
    // Shell syntax in the subject must pass through verbatim as a single argument.
    m.subject = "Ho ho; $(rm -rf ~) `x` \"quoted\"";
    auto [result, error] = send(composer, m);
    EXPECT_EQ(result, MailResult::HandedOver) << error;

    // The composer asks for the default mailto handler exactly once, with these three arguments.
    EXPECT_EQ(
        calls("xdg-mime"),
        (std::vector<std::vector<std::string>>{{"query", "default", "x-scheme-handler/mailto"}}));
    const auto sent = calls("xdg-email");
    ASSERT_EQ(sent.size(), 1u);
    // In a folder of its own under the attachments folder.
    const auto folders = listDirectory(joinPath(root, "attach"));
    ASSERT_EQ(folders.size(), 1u);
    const std::string attached = joinPath(root, "attach/" + folders[0] + "/Yulemimic.mp4");
    // Order expected: --utf8, the subject, the body converted from HTML to plain text, --attach
    // with the copied file, and the recipients last.
    EXPECT_EQ(sent[0], (std::vector<std::string>{
                           "--utf8", "--subject", "Ho ho; $(rm -rf ~) `x` \"quoted\"", "--body",
                           "Video size: 4 kB\n\nVisit us (http://example.com/)", "--attach",
                           attached, "friend@example.com", "other@example.org"}));
    // The attachment carries the name the recipient sees and the video's bytes.
    EXPECT_EQ(readFile(attached), videoBytes);
    // A hand-over creates no outbox and shows no folder.
    EXPECT_FALSE(isDirectory(outbox()));
    EXPECT_TRUE(opener->shownFolders.empty());
}

// Without recipients or an attachment, the argument list has neither addresses nor --attach.
TEST_F(Mail, PlainMailWithoutAttachmentOrRecipient) {
    fakeProgram("xdg-mime", 0, "evolution.desktop");
    fakeProgram("xdg-email", 0);
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m;
    m.subject = "I subscribe";
    m.body = "Notify me.\n\nSubscription token: abc";
    EXPECT_EQ(send(composer, m).first, MailResult::HandedOver);
    EXPECT_EQ(
        calls("xdg-email"),
        (std::vector<std::vector<std::string>>{{"--utf8", "--subject", "I subscribe", "--body",
                                                "Notify me.\n\nSubscription token: abc"}}));

    // xdg-email refuses empty texts: an empty body (a postcard mail without promotion text) or
    // subject is left out rather than losing the hand-over.
    m.body.clear();
    EXPECT_EQ(send(composer, m).first, MailResult::HandedOver);
    m.subject.clear();
    m.body = "<p></p>";
    m.bodyIsHTML = true;
    EXPECT_EQ(send(composer, m).first, MailResult::HandedOver);
    const auto all = calls("xdg-email");
    ASSERT_EQ(all.size(), 3u);
    // The empty body is left out, leaving only the subject.
    EXPECT_EQ(all[1], (std::vector<std::string>{"--utf8", "--subject", "I subscribe"}));
    // An empty subject and an HTML body whose text is empty are both left out, so only --utf8
    // remains.
    EXPECT_EQ(all[2], std::vector<std::string>{"--utf8"});
}

// MAILER points the real xdg-email at a fake mail program, which receives one mailto URI.
TEST_F(Mail, TheRealXdgEmailAcceptsWhatIsHandedOver) {
    // Only the mailto handler query and the mail program are fakes; xdg-email itself (from
    // xdg-utils) parses our arguments and hands the message on as one mailto URI.
    ASSERT_TRUE(fileExists("/usr/bin/xdg-email")) << "xdg-utils is missing (scripts/setup)";
    fakeProgram("xdg-mime", 0, "thunderbird.desktop");
    fakeProgram("mail-program", 0);
    env.set("MAILER", joinPath(bin, "mail-program"));
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m = videoMail();
    m.to = {"friend@example.com"};
    m.subject = "Ho; $(x)";
    auto [result, error] = send(composer, m);
    EXPECT_EQ(result, MailResult::HandedOver) << error;
    const auto got = calls("mail-program");
    ASSERT_EQ(got.size(), 1u);
    const auto folders = listDirectory(joinPath(root, "attach"));
    ASSERT_EQ(folders.size(), 1u);
    // In the URI, ';', '$', '(' and ')' are percent-encoded, each newline becomes %0D%0A, and the
    // attachment is given as an attach parameter with the copied path.
    EXPECT_EQ(got[0], std::vector<std::string>{
                          "mailto:friend@example.com?subject=Ho%3B%20%24%28x%29&body=Video%20size%"
                          "3A%204%20kB%0D%0A%0D%0AVisit%20us%20%28http%3A//example.com/%29&"
                          "attach=" +
                          joinPath(root, "attach/" + folders[0] + "/Yulemimic.mp4")});

    // A mail without subject or body is handed over too.
    m.subject.clear();
    // With only a recipient left, the URI carries no query at all.
    m.body.clear();
    m.attachment.reset();
    EXPECT_EQ(send(composer, m).first, MailResult::HandedOver);
    EXPECT_EQ(calls("mail-program").back(), std::vector<std::string>{"mailto:friend@example.com"});
    EXPECT_FALSE(isDirectory(outbox()));
}

// The address looks like an option, so validation fails. The error names it, nothing is run and
// nothing is saved.
TEST_F(Mail, AnAddressThatLooksLikeAnOptionIsRefused) {
    fakeProgram("xdg-mime", 0, "thunderbird.desktop");
    fakeProgram("xdg-email", 0);
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m = videoMail();
    m.to = {"--attach=/etc/shadow"};
    auto [result, error] = send(composer, m);
    EXPECT_EQ(result, MailResult::Failed);
    EXPECT_NE(error.find("--attach=/etc/shadow"), std::string::npos) << error;
    EXPECT_TRUE(calls("xdg-email").empty());
    EXPECT_FALSE(isDirectory(outbox()));
}

// The fake xdg-mime prints nothing, which means no mailto handler. The mail is saved as an .eml in
// the outbox, and that folder is shown through the opener.
TEST_F(Mail, WithoutAMailProgramTheMessageIsSavedAsAStandardEmlAndTheFolderShown) {
    fakeProgram("xdg-mime", 0);  // prints nothing: no mailto handler
    fakeProgram("xdg-email", 0);
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m = videoMail();
    m.to = {"friend@example.com"};
    m.subject = "Yulemimic vidéo ❄ — Frohe Weihnachten und ein gutes neues Jahr, liebe Freunde!";
    auto [result, error] = send(composer, m);
    ASSERT_EQ(result, MailResult::Saved) << error;
    EXPECT_TRUE(calls("xdg-email").empty());
    EXPECT_EQ(opener->shownFolders, std::vector<std::string>{outbox()});

    const auto files = listDirectory(outbox());
    ASSERT_EQ(files.size(), 1u);
    // The file name is the subject, shortened, with ".eml" added. Non-ASCII characters are kept.
    EXPECT_EQ(files[0],
              "Yulemimic vidéo ❄ — Frohe Weihnachten und ein gutes neues Jahr, liebe Freun.eml");
    const auto eml = readFile(joinPath(outbox(), files[0]));
    ASSERT_TRUE(eml);
    // A strict MIME reader parses the file. The non-ASCII subject is stored encoded in the header
    // and must decode back to the original.
    const ymtest::MimeEntity msg = ymtest::parseMimeMessage(*eml);
    EXPECT_EQ(msg.header("to"), "friend@example.com");
    EXPECT_EQ(ymtest::decodeHeaderText(msg.header("subject")), m.subject);
    EXPECT_EQ(msg.header("mime-version"), "1.0");
    // Marks the saved message as not yet sent.
    EXPECT_EQ(msg.header("x-unsent"), "1");
    EXPECT_EQ(msg.header("date"), "Sat, 09 May 2026 06:13:20 +0000");
    // Structure: multipart/mixed holding a multipart/alternative body (plain text, then the
    // original HTML), followed by the attachment.
    EXPECT_EQ(msg.mediaType(), "multipart/mixed");
    ASSERT_EQ(msg.parts.size(), 2u);

    const auto& body = msg.parts[0];
    EXPECT_EQ(body.mediaType(), "multipart/alternative");
    ASSERT_EQ(body.parts.size(), 2u);
    EXPECT_EQ(body.parts[0].mediaType(), "text/plain");
    EXPECT_EQ(body.parts[0].param("content-type", "charset"), "UTF-8");
    EXPECT_EQ(ymtest::decodedBody(body.parts[0]),
              "Video size: 4 kB\n\nVisit us (http://example.com/)");
    EXPECT_EQ(body.parts[1].mediaType(), "text/html");
    EXPECT_EQ(ymtest::decodedBody(body.parts[1]), m.body);

    const auto& att = msg.parts[1];
    EXPECT_EQ(att.mediaType(), "video/mp4");
    EXPECT_EQ(att.param("content-disposition", "filename"), "Yulemimic.mp4");
    EXPECT_EQ(att.header("content-disposition").rfind("attachment;", 0), 0u);
    // The attachment's bytes, including its zero bytes, must come back exactly.
    EXPECT_EQ(ymtest::decodedBody(att), videoBytes);

    // The same subject again gets a name of its own; nothing is replaced.
    m.to.clear();
    m.bodyIsHTML = false;
    m.body = "plain";
    m.attachment.reset();
    ASSERT_EQ(send(composer, m).first, MailResult::Saved);
    const auto again = listDirectory(outbox());
    ASSERT_EQ(again.size(), 2u);
    // The new file is listed first. After the shared stem, a space (0x20) sorts before the dot
    // (0x2E) when names are compared byte by byte.
    EXPECT_EQ(again[0],
              "Yulemimic vidéo ❄ — Frohe Weihnachten und ein gutes neues Jahr, liebe Freun 2.eml");
    const auto second = ymtest::parseMimeMessage(*readFile(joinPath(outbox(), again[0])));
    EXPECT_EQ(second.header("to"), "");
    ASSERT_EQ(second.parts.size(), 1u);
    EXPECT_EQ(second.parts[0].mediaType(), "text/plain");
    EXPECT_EQ(ymtest::decodedBody(second.parts[0]), "plain");
    // Each saved mail gets its own Message-ID.
    EXPECT_NE(second.header("message-id"), msg.header("message-id"));
}

TEST_F(Mail, AMailProgramThatRefusesTheMessageLeadsToTheOutbox) {
    fakeProgram("xdg-mime", 0, "org.mozilla.Thunderbird.desktop");
    // A nonzero exit status from xdg-email counts as a refusal, so the mail falls back to the
    // outbox under its subject's name.
    fakeProgram("xdg-email", 3);  // "operation impossible"
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    EXPECT_EQ(send(composer, videoMail()).first, MailResult::Saved);
    EXPECT_EQ(calls("xdg-email").size(), 1u);
    EXPECT_EQ(listDirectory(outbox()), std::vector<std::string>{"Yulemimic video.eml"});
}

TEST_F(Mail, NoMailProgramAndNoWritableOutboxFails) {
    // With no helper programs on PATH, and a file where the Docs folder should be, the outbox
    // cannot be made. The mail fails, the error names the folder and nothing is shown.
    env.set("PATH", bin);  // neither xdg-mime nor xdg-email
    ASSERT_TRUE(writeFileAtomically(joinPath(home, "Docs"), "a file where the folder should be"));
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    auto [result, error] = send(composer, videoMail());
    EXPECT_EQ(result, MailResult::Failed);
    EXPECT_NE(error.find("Yulemimic Outbox"), std::string::npos) << error;
    EXPECT_TRUE(opener->shownFolders.empty());
}

// For these handlers, a mail with an attachment is saved to the outbox instead of handed over. A
// mail without one is still handed over.
TEST_F(Mail, AttachmentsGoOnlyToMailProgramsThatTakeThemElseToTheOutbox) {
    for (const char* entry : {"firefox.desktop", "chromium.desktop", "userapp-Gmail.desktop",
                              "org.gnome.Geary.desktop"}) {
        SCOPED_TRACE(entry);
        fakeProgram("xdg-mime", 0, entry);
        fakeProgram("xdg-email", 0);
        DesktopMailComposer composer({}, joinPath(root, "attach"));
        // A web mail drops the attachment: the mail with it is saved for the user instead.
        EXPECT_EQ(send(composer, videoMail()).first, MailResult::Saved);
        EXPECT_TRUE(calls("xdg-email").empty());
        // A mail without attachment loses nothing there.
        MailMessage plain;
        plain.subject = "Hello";
        EXPECT_EQ(send(composer, plain).first, MailResult::HandedOver);
        EXPECT_EQ(calls("xdg-email").size(), 1u);
        // Removing the outbox and the fake's argument record resets the state the counts above
        // read, for the next handler.
        removeItem(outbox());
        removeItem(joinPath(root, "xdg-email.args"));
    }
    // Handlers that do take attachments are recognised by their desktop entry name.
    for (const char* entry : {"thunderbird.desktop", "org.gnome.Evolution.desktop",
                              "org.kde.kmail2.desktop", "claws-mail.desktop"})
        EXPECT_TRUE(MailComposer::handlerTakesAttachments(entry)) << entry;
}

// Attachment folders are named from Unix seconds. A folder dated 8 days back (8 × 86400 = 691200 s
// earlier) is older than a week. It is removed along with "4242", which lacks that form. Each
// hand-over gets a new folder, so two remain.
TEST_F(Mail, EachMailKeepsItsAttachmentUntilItIsOld) {
    fakeProgram("xdg-mime", 0, "thunderbird.desktop");
    fakeProgram("xdg-email", 0);
    const std::string attach = joinPath(root, "attach");
    // An old hand-over's folder (more than a week ago) and an older version's.
    const double unixNow = plat::now() + kReferenceDateUnixOffset;
    const std::string old =
        joinPath(attach, std::to_string(static_cast<long long>(unixNow - 8 * 86400)) + "-1-1");
    ASSERT_TRUE(createDirectories(old));
    ASSERT_TRUE(createDirectories(joinPath(attach, "4242")));
    DesktopMailComposer composer({}, attach);
    ASSERT_EQ(send(composer, videoMail()).first, MailResult::HandedOver);
    ASSERT_EQ(send(composer, videoMail()).first, MailResult::HandedOver);
    const auto sent = calls("xdg-email");
    ASSERT_EQ(sent.size(), 2u);
    // Returns the argument after "--attach", or an empty string if there is none.
    auto attachedOf = [](const std::vector<std::string>& argv) {
        for (std::size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == "--attach") return argv[i + 1];
        return std::string();
    };
    // The first compose window, still open, keeps its file.
    EXPECT_NE(attachedOf(sent[0]), attachedOf(sent[1]));
    EXPECT_EQ(readFile(attachedOf(sent[0])), videoBytes);
    EXPECT_EQ(readFile(attachedOf(sent[1])), videoBytes);
    EXPECT_FALSE(isDirectory(old));
    EXPECT_FALSE(isDirectory(joinPath(attach, "4242")));
    EXPECT_EQ(listDirectory(attach).size(), 2u);
}

TEST_F(Mail, AnUnreadableAttachmentFailsBeforeAnythingIsHandedOver) {
    fakeProgram("xdg-mime", 0, "thunderbird.desktop");
    fakeProgram("xdg-email", 0);
    DesktopMailComposer composer({}, joinPath(root, "attach"));
    MailMessage m = videoMail();
    m.attachment->path = joinPath(root, "missing.mp4");
    auto [result, error] = send(composer, m);
    EXPECT_EQ(result, MailResult::Failed);
    EXPECT_NE(error.find("missing.mp4"), std::string::npos) << error;
    EXPECT_TRUE(calls("xdg-email").empty());
}

// The recording composer never calls back inside compose(); one turn of the main loop delivers the
// preset answer. composed keeps the message as given.
TEST_F(Mail, RecordingComposerRecordsAndAnswersOnTheNextTurn) {
    RecordingMailComposer rec;
    rec.answer = MailResult::Failed;
    rec.answerError = "no network";
    std::optional<MailResult> got;
    std::string err;
    rec.compose(videoMail(), [&](MailResult r, const std::string& e) {
        got = r;
        err = e;
    });
    EXPECT_FALSE(got);
    RunLoop::main().runOnce();
    EXPECT_EQ(got, MailResult::Failed);
    EXPECT_EQ(err, "no network");
    ASSERT_EQ(rec.composed.size(), 1u);
    EXPECT_EQ(rec.composed[0].attachment->fileName, "Yulemimic.mp4");
}

}  // namespace

namespace {

// installServices chooses the desktop or recording back-ends for every shared service. Both accept
// the app's own scheme; the recording opener refuses other schemes. After shutdownServices, the
// shared opener no longer accepts even the app's own scheme.
TEST_F(ServicesTest, StartUpChoosesDesktopOrRecordingBackEnds) {
    installServices(ServiceBackends::Desktop);
    EXPECT_NE(dynamic_cast<DesktopURLOpener*>(&URLOpener::shared()), nullptr);
    EXPECT_NE(dynamic_cast<DesktopMailComposer*>(&MailComposer::shared()), nullptr);
    EXPECT_NE(dynamic_cast<DesktopPhotoLibrary*>(&PhotoLibrary::shared()), nullptr);
    EXPECT_NE(dynamic_cast<DesktopNetworkMonitor*>(&NetworkMonitor::shared()), nullptr);
    EXPECT_NE(dynamic_cast<DesktopSecureStore*>(&SecureStore::shared()), nullptr);
    EXPECT_TRUE(URLOpener::shared().canOpenURL("yulemimic://fbconnect"));

    installServices(ServiceBackends::Recording);
    EXPECT_NE(dynamic_cast<RecordingURLOpener*>(&URLOpener::shared()), nullptr);
    EXPECT_NE(dynamic_cast<RecordingMailComposer*>(&MailComposer::shared()), nullptr);
    EXPECT_NE(dynamic_cast<RecordingPhotoLibrary*>(&PhotoLibrary::shared()), nullptr);
    EXPECT_NE(dynamic_cast<TestNetworkMonitor*>(&NetworkMonitor::shared()), nullptr);
    EXPECT_NE(dynamic_cast<MemorySecureStore*>(&SecureStore::shared()), nullptr);
    EXPECT_TRUE(URLOpener::shared().canOpenURL("yulemimic://fbconnect"));
    EXPECT_FALSE(URLOpener::shared().canOpenURL("fb12345://authorize"));

    shutdownServices();
    EXPECT_FALSE(URLOpener::shared().canOpenURL("yulemimic://fbconnect"));
}

}  // namespace

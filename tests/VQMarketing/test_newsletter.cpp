// The newsletter invitation: its counting over virtual days, the subscription mail with the
// device's token (a worked example), the mail results, and the server's "subscribed".
#include <gmock/gmock.h>

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Newsletter/NewsletterController.h"
#include "PromoTestSupport.h"
#include "platform/MailComposer.h"
#include "platform/PropertyList.h"

using namespace promo_test;
using ::testing::ElementsAre;

namespace {

// Counts how often the host is told the invitation flow has ended.
class Host : public NewsletterHost {
  public:
    void didCloseNewsletterSubscription() override { ++closed; }
    int closed = 0;
};

// Every test starts with a fresh controller, a recording mail composer kept by raw pointer after
// ownership passes to the platform, captured alerts, and a server answer that supplies the
// subscription address.
class Newsletter : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        NewsletterController::resetShared();
        auto m = std::make_unique<plat::RecordingMailComposer>();
        mail = m.get();
        plat::MailComposer::install(std::move(m));
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
        serverSays({{"subscriptionEmail", "letters@maker.example.test"}});
    }
    void TearDown() override {
        NewsletterController::resetShared();
        plat::MailComposer::install(nullptr);
        PromoFixture::TearDown();
    }
    void serverSays(const plat::Dict& answer) {
        VQAppsGrid::sharedAppsGrid()->updateAppsGridWithJSONDict(answer, true);
    }
    // A new run of the application.
    NewsletterController& launch() {
        // A new controller only knows what the letter file on disk holds.
        NewsletterController::resetShared();
        return NewsletterController::sharedNewsletter();
    }
    // Presses a button on the most recent alert, then lets the loop run so the mail result and
    // follow-up alerts are handled.
    void answer(int button) {
        ASSERT_FALSE(alerts.empty());
        auto a = alerts.back();
        a.onDismiss(button);
        loop().advance(0.1);
    }
    // A missing, unreadable or non-dictionary letter reads as an empty dictionary.
    plat::Dict letter() {
        auto v = plat::readPropertyList(NewsletterController::letterFilePath());
        return v && v->isDict() ? v->asDict() : plat::Dict{};
    }
    // Collects one argument from each event with that name, in recording order; at() throws if
    // such an event lacks the key.
    std::vector<std::string> events(const std::string& name, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& e : VQAnalitics::recordedEvents())
            if (e.name == name) out.push_back(e.args.at(key));
        return out;
    }

    plat::RecordingMailComposer* mail = nullptr;
    std::vector<plat::Application::Alert> alerts;
    Host host;
};

// The check returns false when it shows the invitation and true when it does not. 172800 seconds
// is two days: one minute short of that gives no alert, one minute past gives the second, and
// after two refusals even thirty more days give none.
TEST_F(Newsletter, AskedTwiceTwoDaysApartThenNeverAgain) {
    NewsletterController* c = &launch();
    EXPECT_TRUE(c->checkIfUserHasSubscribedToNewsletter(&host) == false);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Subscribe to Chattercrew Newsletter?");
    EXPECT_THAT(alerts[0].buttons, ElementsAre("NO", "YES"));
    EXPECT_EQ(alerts[0].tag, 766);
    EXPECT_TRUE(c->didShowNewsletterAlert());
    answer(0);
    EXPECT_EQ(letter()["askCount"].asInt(), 1);
    EXPECT_EQ(host.closed, 1);

    c = &launch();
    loop().advance(172800 - 60);  // within two days
    EXPECT_TRUE(c->checkIfUserHasSubscribedToNewsletter(&host));
    EXPECT_EQ(alerts.size(), 1u);
    loop().advance(120);
    EXPECT_FALSE(c->checkIfUserHasSubscribedToNewsletter(&host));
    EXPECT_EQ(alerts.size(), 2u);
    answer(0);
    EXPECT_EQ(letter()["askCount"].asInt(), 2);
    loop().advance(30 * 86400);
    EXPECT_TRUE(launch().checkIfUserHasSubscribedToNewsletter(&host));
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_THAT(events("SubscribeToNewsletter", "subscribeMenu"), ElementsAre("no 1", "no 2"));
    EXPECT_TRUE(mail->composed.empty());
}

TEST_F(Newsletter, AcceptingSendsTheTokenMail) {
    // Worked example: the default salt and the device id "device-1234".
    EXPECT_EQ(NewsletterController::getNewCode(), "tkn1d5560584406c4e85e1a96fefc8e511ea627d14c");
    NewsletterController& c = launch();
    ASSERT_FALSE(c.checkIfUserHasSubscribedToNewsletter(&host));
    // Button 1 accepts: a mail goes to the server's address with the subscription token in its
    // body.
    answer(1);
    ASSERT_EQ(mail->composed.size(), 1u);
    const auto& m = mail->composed[0];
    EXPECT_THAT(m.to, ElementsAre("letters@maker.example.test"));
    EXPECT_EQ(m.subject, "I subscribe to the Chattercrew Newsletter");
    EXPECT_EQ(m.body,
              "Notify me about new apps and other fun stuff from Velquin.\n\nSubscription token: "
              "tkn1d5560584406c4e85e1a96fefc8e511ea627d14c");
    EXPECT_FALSE(m.bodyIsHTML);
    loop().advance(0.1);  // the mail program took it
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].title, "Info");
    EXPECT_EQ(alerts[1].tag, 888);
    EXPECT_TRUE(c.didSendNewsletterMail());
    // Accepting stores askCount 2, the count after which the first test never asks again, together
    // with the token.
    EXPECT_EQ(letter()["askCount"].asInt(), 2);
    EXPECT_EQ(letter()["code"].asString(), "tkn1d5560584406c4e85e1a96fefc8e511ea627d14c");
    EXPECT_THAT(events("SubscribeToNewsletter", "subscribeMenu"), ElementsAre("subscribe 1"));
    // The question number arrives with a leading space.
    EXPECT_THAT(events("SubscribeToNewsletterMailSent", "questionNum"), ElementsAre(" 1"));
    answer(0);
    EXPECT_EQ(host.closed, 0);  // half a second after the alert
    loop().advance(0.5);
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(launch().hasUserSubscribedToNewsletter());
}

// A mail that was only handed over or saved gets the Info alert, but the letter keeps askCount 1
// and no code, so the two-day rule invites again.
TEST_F(Newsletter, AMailHandedToTheMailProgramIsNotYetASubscription) {
    // The desktop's mail program got it; the user may still close it unsent.
    for (auto result : {plat::MailResult::HandedOver, plat::MailResult::Saved}) {
        SCOPED_TRACE(static_cast<int>(result));
        plat::removeItem(NewsletterController::letterFilePath());
        alerts.clear();
        mail->answer = result;
        NewsletterController& c = launch();
        ASSERT_FALSE(c.checkIfUserHasSubscribedToNewsletter(&host));
        answer(1);
        ASSERT_EQ(alerts.size(), 2u);
        EXPECT_EQ(alerts[1].title, "Info");
        EXPECT_EQ(letter()["askCount"].asInt(), 1);  // asked, not accepted
        EXPECT_FALSE(letter().count("code"));
        answer(0);
        loop().advance(0.5);
        // Two days later the server has not heard of it: invited once more.
        loop().advance(172800 + 60);
        EXPECT_FALSE(launch().checkIfUserHasSubscribedToNewsletter(&host));
        EXPECT_EQ(alerts.size(), 3u);
        EXPECT_EQ(alerts.back().tag, NewsletterController::kInvitationTag);
    }
    EXPECT_TRUE(events("SubscribeToNewsletterMailSent", "questionNum").empty());
}

TEST_F(Newsletter, TheSaltIsASetting) {
    // The token is "tkn" plus the SHA-1 of the salt joined directly to the device id, e.g.
    // "another salt" + "device-1234" hashed as "another saltdevice-1234".
    VQSettings s = VQSettings::current();
    s.newsletterSalt = "another salt";
    VQSettings::setCurrent(s);
    EXPECT_EQ(NewsletterController::getNewCode(),
              "tkn" + VQURLUtils::sha1StringWithString("another saltdevice-1234"));
}

TEST_F(Newsletter, ServerTextsAndFailedMails) {
    // Server texts replace the subject and become the body's prefix, with the token appended.
    serverSays({{"subscriptionEmail", "letters@maker.example.test"},
                {"news_subject", "Sign me up"},
                {"news_body", "Token: "}});
    mail->answer = plat::MailResult::Failed;
    mail->answerError = "no route";
    NewsletterController& c = launch();
    // -1 marks the about screen, recorded as "subscribe about" instead of a question number.
    c.showNewsletterSubscribeDialog(&host, -1);  // from the about screen
    answer(1);
    ASSERT_EQ(mail->composed.size(), 1u);
    EXPECT_EQ(mail->composed[0].subject, "Sign me up");
    EXPECT_EQ(mail->composed[0].body, "Token: " + NewsletterController::getNewCode());
    loop().advance(0.1);
    EXPECT_EQ(alerts.back().title, "Error");
    EXPECT_EQ(alerts.back().message, "Mail was not sent. Error: no route");
    // The failed mail shows the composer's error text and leaves no code stored.
    EXPECT_EQ(letter()["askCount"].asInt(), 1);  // a failed mail counts as declined
    EXPECT_FALSE(letter().count("code"));
    EXPECT_THAT(events("SubscribeToNewsletter", "subscribeMenu"), ElementsAre("subscribe about"));
}

TEST_F(Newsletter, NoInvitationWhenSubscribedNoAddressOrNoMail) {
    // A server "subscribed" of "true" counts as subscribed; no address, or no mail program, also
    // means no invitation is offered.
    serverSays({{"subscriptionEmail", "letters@maker.example.test"}, {"subscribed", "true"}});
    EXPECT_TRUE(launch().hasUserSubscribedToNewsletter());
    EXPECT_FALSE(NewsletterController::canUserSubscribeToNewsletter());
    serverSays({});
    EXPECT_TRUE(launch().hasUserSubscribedToNewsletter());
    serverSays({{"subscriptionEmail", "letters@maker.example.test"}});
    mail->canSend = false;
    EXPECT_TRUE(launch().hasUserSubscribedToNewsletter());
    // From the about screen, accepting without a mail program says so.
    NewsletterController& c = launch();
    c.showNewsletterSubscribeDialog(&host, -1);
    answer(1);
    EXPECT_EQ(alerts.back().message, "Cannot send email, your email client is not configured.");
    mail->canSend = true;
    // An unreadable letter counts as no earlier invitation.
    plat::writeFileAtomically(NewsletterController::letterFilePath(), "not a list");
    // The letter cannot be read, so the invitation is offered again.
    EXPECT_FALSE(launch().hasUserSubscribedToNewsletter());
}

}  // namespace

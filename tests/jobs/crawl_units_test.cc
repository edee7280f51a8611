// Units of the crawl: link extraction, normalisation and bounds, the stored
// copy with its rewritten links and length, response reading, and the
// small texts of the job task (status file, argument, command words,
// credentials).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/arguments.h"
#include "jobs/base64.h"
#include "jobs/command_runner.h"
#include "jobs/crawl_settings.h"
#include "jobs/http_response.h"
#include "jobs/job_context.h"
#include "jobs/link_normalise.h"
#include "jobs/link_scan.h"
#include "jobs/stored_response.h"

namespace jobs {
namespace {

TEST(LinkScan, TagScanAndTodaysSources) {
  struct Case {
    const char* text;
    int status;
    bool veto;
    ScanKind kind;
    const char* list;
  } cases[] = {
      {"<a href=\"a.htm\">x</a><img src=b.gif><body background='c.jpg'>", 200, false,
       ScanKind::kOther, "+a.htm\n-b.gif\n-c.jpg\n"},
      {"<a href=\"javascript:go()\">x</a><a href>y</a><a href=\"\">z</a>", 200, false,
       ScanKind::kOther, ""},
      {"<!-- <a href=x.htm> --><script>src='y.js'</script><xmp><a href=z></xmp><a href=w>", 200,
       false, ScanKind::kOther, "+w\n"},
      {"text href=out.htm <img src=in.gif>", 200, false, ScanKind::kOther, "-in.gif\n"},
      {"<a href=a.htm><img src=b.gif>", 200, true, ScanKind::kOther, "+a.htm\n"},
      {"HTTP/1.0 302 Found\r\nLocation: http://h/n.htm\r\n\r\n<a href=x>", 302, false,
       ScanKind::kOther, "-http://h/n.htm\n"},
      {"<a href=\"#top\">", 200, false, ScanKind::kOther, "+#top\n"},
      {"<LINK rel=\"stylesheet\" HREF=\"s.css\"><link rel=next href=n.htm>", 200, false,
       ScanKind::kPage, "-s.css\n+n.htm\n"},
      {"<img src=\"a.png\" srcset=\"a1.png 1x, a2.png 2x\">", 200, false, ScanKind::kPage,
       "-a.png\n-a1.png\n-a1.png\n-a2.png\n"},
      {"<div style=\"background: url('bg.png')\"></div><style>p{background:url(p.gif)}"
       "@import \"more.css\";</style>",
       200, false, ScanKind::kPage, "-bg.png\n-p.gif\n-more.css\n"},
      {"body{background:url( \"x.png\" )} @import url(y.css); i{src:url(data:abc)}", 200, false,
       ScanKind::kStyleSheet, "-x.png\n-y.css\n"},
      {"<!-- never closed <a href=a.htm>", 200, false, ScanKind::kPage, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractLinks(c.text, c.status, c.veto, c.kind).list, c.list) << c.text;
}

TEST(LinkScan, ListIsCappedAtALineEnd) {
  std::string page;
  for (int i = 0; i < 100000; ++i) page += "<a href=\"page" + std::to_string(i) + ".htm\">";
  LinkScan scan = ExtractLinks(page, 200, false, ScanKind::kPage);
  EXPECT_TRUE(scan.truncated);
  EXPECT_LE(scan.list.size(), kMaxLinkList);
  EXPECT_GT(scan.list.size(), kMaxLinkList - 40);
  EXPECT_EQ(scan.list.back(), '\n');
}

TEST(LinkNormalise, AgainstTheReferrer) {
  struct Case {
    const char* link;
    const char* referrer;
    const char* url;  // nullptr: skipped
  } cases[] = {
      {"../a.htm", "http://h/x/y/p.htm", "http://h/x/a.htm"},
      {"b.htm", "http://h/x/y/p.htm", "http://h/x/y/b.htm"},
      {"/c", "http://h/x/y/p.htm", "http://h/c"},
      {"d.htm", "http://h", "http://h/d.htm"},
      {"./e.htm", "http://h/x/p.htm", "http://h/x/e.htm"},
      {"../../../f.htm", "http://h/x/p.htm", "http://h/f.htm"},
      {"http://other:81", "http://h/", "http://other:81/"},
      {"g.htm#part", "http://h/", "http://h/g.htm"},
      {"q.php?a=1&amp;b=2", "http://h/", "http://h/q.php?a=1&b=2"},
      {"HTTPS://secure/", "http://h/", nullptr},
      {"mailto:x@y", "http://h/", nullptr},
      {"ftp://f/", "http://h/", nullptr},
      {"#top", "http://h/", nullptr},
      {"?q=1", "http://h/", nullptr},
      {"rel.htm", "nohost", nullptr},
      // Schemes of today's pages: never a page of the site.
      {"data:,", "http://h/x/p.htm", nullptr},
      {"data:image/png;base64,iVBORw0KGgo=", "http://h/", nullptr},
      {"tel:+1-555-0100", "http://h/", nullptr},
      {"about:blank", "http://h/", nullptr},
      {"Blob:http://h/1", "http://h/", nullptr},
      {"svn+ssh://h/r", "http://h/", nullptr},
      // A colon after a '/', '?' or a leading digit is part of a path.
      {"a/b:c.htm", "http://h/x/", "http://h/x/a/b:c.htm"},
      {"q.php?t=1:2", "http://h/", "http://h/q.php?t=1:2"},
      {"1:2.htm", "http://h/", "http://h/1:2.htm"},
  };
  for (const Case& c : cases) {
    std::string url;
    bool kept = NormaliseLink(c.link, c.referrer, &url);
    EXPECT_EQ(kept, c.url != nullptr) << c.link;
    if (kept && c.url != nullptr) {
      EXPECT_EQ(url, c.url) << c.link;
    }
  }
  EXPECT_EQ(ElementKey("http://h/x.htm"), "h/x.htm");
  EXPECT_EQ(HostOf("http://h:8080/x"), "h:8080");
}

TEST(LinkNormalise, Bounds) {
  EXPECT_TRUE(PassesBounds("http://h/x/a.htm", "http://h/x/"));
  EXPECT_TRUE(PassesBounds("http://H/X/a.htm", "http://h/x/"));
  EXPECT_FALSE(PassesBounds("http://h/y/z.htm", "http://h/x/"));
  EXPECT_TRUE(PassesBounds("http://www.b.c/q", "*.b.c/, http://other/"));
  EXPECT_TRUE(PassesBounds("http://other/q", "*.b.c/ http://other/"));
  EXPECT_FALSE(PassesBounds("http://d.e/q", "*.b.c/"));
  EXPECT_TRUE(PassesBounds("http://d.e/q", " , "));
  EXPECT_TRUE(PassesBounds("http://d.e/q", "*"));
}

TEST(StoredResponse, LinksPointBackIntoThePageStore) {
  const std::string marker = "[wr;$WCTX_CorvjobsicaContext]";
  std::string body =
      "<a href=\"http://h/a\">see http://h/plain</a><a href=http://h/b>"
      "<form action=\"http://h/f\"><a href='http://h/c'>"
      "<img srcset=\"http://h/1.png 1x, http://h/2.png 2x\"><p style=\"x:url(http://h/u.png)\">";
  std::string response = "HTTP/1.0 200 OK\r\nContent-length: 1200\r\n\r\n" + body;
  long body_length = 0;
  std::string stored = StoredResponse(response, StoredKind::kPage, &body_length);
  EXPECT_EQ(body_length, static_cast<long>(body.size()));
  std::string expected_body =
      "<a href=\"http://" + marker + "h/a\">see http://h/plain</a><a href=http://" + marker +
      "h/b><form action=\"http://[wrs;$WCTX_CorvjobsicaContext]h/f\"><a href='http://" + marker +
      "h/c'><img srcset=\"http://" + marker + "h/1.png 1x, http://" + marker +
      "h/2.png 2x\"><p style=\"x:url(http://" + marker + "h/u.png)\">\n";
  long announced = static_cast<long>(body.size()) + kDashboardRoom +
                   static_cast<long>(expected_body.size() - body.size() - 1);
  EXPECT_EQ(stored, "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(announced) + "\r\n\r\n" +
                        expected_body);

  // Without links the announced length is the body plus the dashboard room.
  std::string plain = "HTTP/1.0 200 OK\r\nContent-Length: 1200\r\n\r\n" + std::string(1180, 'x');
  EXPECT_EQ(StoredResponse(plain, StoredKind::kPage, &body_length),
            "HTTP/1.0 200 OK\r\nContent-Length: 10180\r\n\r\n" + std::string(1180, 'x') + "\n");
  EXPECT_EQ(body_length, 1180);

  std::string redirect = "HTTP/1.0 302 Found\r\nLocation: http://h/n\r\n\r\n";
  EXPECT_EQ(StoredResponse(redirect, StoredKind::kRedirect, nullptr),
            "HTTP/1.0 302 Found\r\nLocation: http://" + marker + "h/n\r\n\r\n\n");
  std::string image = "HTTP/1.0 200 OK\r\n\r\nGIF http://x\0y";
  EXPECT_EQ(StoredResponse(image, StoredKind::kAsIs, nullptr), image);
  std::string css = "HTTP/1.0 200 OK\r\nContent-Length: 22\r\n\r\na{b:url(http://h/i.png)}";
  EXPECT_EQ(StoredResponse(css, StoredKind::kStyleSheet, nullptr),
            "HTTP/1.0 200 OK\r\nContent-Length: 53\r\n\r\na{b:url(http://" + marker + "h/i.png)}");
}

TEST(HttpResponse, StatusHeadersAndTitle) {
  struct Case {
    const char* response;
    int status;
  } cases[] = {{"HTTP/1.0 200 OK\r\n", 200},
               {"HTTP/1.1 304 Not Modified", 304},
               {"HTTP/1.0 2000 Big\r\n", -1},
               {"HTTP/1.0 abc\r\n", -1},
               {"garbage", -1},
               {"", -1},
               {"HTTP/1.0 099 x", -1},
               {"HTTP/1.0 404", 404}};
  for (const Case& c : cases) EXPECT_EQ(ResponseStatus(c.response), c.status) << c.response;
  std::string value;
  std::string response =
      "HTTP/1.0 200 OK\r\nX-Content-type: no\r\ncontent-TYPE:  text/html; x\r\n\r\n"
      "Content-type: body";
  ASSERT_TRUE(HeaderValue(response, "Content-type:", &value));
  EXPECT_EQ(value, "text/html; x");
  EXPECT_FALSE(HeaderValue(response, "Last-modified:", &value));
  std::string title;
  ASSERT_TRUE(PageTitle("<title>A,\r\nB;C</TITLE>", &title));
  EXPECT_EQ(title, "A   B C");
  EXPECT_FALSE(PageTitle("<title>open", &title));
}

TEST(JobTexts, StatusFileArgumentsCommandsCredentials) {
  EXPECT_EQ(StatusFileText("Title \"x\"\r\nnext"), "Title ''x'' next");
  struct Arg {
    const char* text;
    VXNoteId id;
  } args[] = {{"1234", 1234},
              {"  +77", 77},
              {"http://[kv]/Local:/kvconfig.ldf:/E/1234/LR/0", 1234},
              {"http://[kv]/Local:/kvconfig.ldf:/D/56/", 56},
              {"no number", 0},
              {"-5", 0},
              {"99999999999999", 0}};
  for (const Arg& a : args) EXPECT_EQ(ScheduleIdFromArgument(a.text), a.id) << a.text;
  EXPECT_EQ(CommandWords("tool  -x $wctx_curURL \"two words\"", "http://h/"),
            (std::vector<std::string>{"tool", "-x", "http://h/", "two words"}));
  EXPECT_EQ(CommandWords("", "u"), std::vector<std::string>{});
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(BasicCredentialsHeader("Authorization", "user", ""), "Authorization: Basic dXNlcg==");
  EXPECT_EQ(BasicCredentialsHeader("Proxy-Authorization", "Aladdin", "open sesame"),
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_TRUE(FidelityPasses('N', "image/png"));
  EXPECT_FALSE(FidelityPasses('N', "application/x-java-class"));
  EXPECT_FALSE(FidelityPasses('L', "image/png"));
  EXPECT_FALSE(FidelityPasses('S', "text/html"));
  EXPECT_FALSE(FidelityPasses('Q', "text/html"));
  EXPECT_TRUE(SkippedImageUrl('L', "http://h/a.JPG"));
  EXPECT_FALSE(SkippedImageUrl('H', "http://h/a.JPG"));
  EXPECT_EQ(EncryptionLevel("Medium"), 0x2000000u);
  EXPECT_EQ(EncryptionLevel("4"), 0x3000000u);
  EXPECT_EQ(EncryptionLevel("none"), 0u);
}

}  // namespace
}  // namespace jobs

// The chain from the disk to the files, through the program: what it prints and writes fits the schemas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "media/forged_manifest.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/schema.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;
using Json = nlohmann::json;

class Evidence : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return m_dir.File(name); }

    ProgramResult Run(const std::vector<std::string>& words) const {
        std::vector<std::string> command = {DISKACCESS_PROGRAM};
        command.insert(command.end(), words.begin(), words.end());
        return RunProgram(command);
    }

    /// Runs a command that ends with a code, and holds what it prints against its schema.
    Json Document(std::vector<std::string> words, int exitCode) const {
        const std::string schema = words.front();
        words.emplace_back("--json");
        const ProgramResult result = Run(words);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        const Json document = Json::parse(result.out, nullptr, false);
        EXPECT_EQ(SchemaErrors(schema, document), "") << result.out;
        return document;
    }

    Json ManifestOf(const std::string& name, const std::string& schema) const {
        const Json manifest = Json::parse(ReadFile(File(name)));
        EXPECT_EQ(SchemaErrors(schema, manifest), "");
        return manifest;
    }

    const std::string m_sample = std::string(SAMPLE_DIRECTORY) + "/sample.img";
    const std::vector<std::string> m_range = {"--utc", "--from", "2026-11-20 16:20:30", "--to",
                                              "2026-11-20 16:21:00"};

private:
    TempDir m_dir;
};

std::vector<std::string> Joined(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST_F(Evidence, FitsItsSchemas) {
    const Json extract = Document(
        Joined({"extract", m_sample, "-o", File("part.img"), "--case", "A 7", "--hash-source"}, m_range), 0);
    EXPECT_EQ(extract["file"], File("part.img"));
    EXPECT_EQ(extract["signature_file"], nullptr);
    const Json manifest = ManifestOf("part.img.json", "extract_manifest");
    EXPECT_EQ(manifest["case"], "A 7");
    EXPECT_EQ(manifest["blocks"].size(), extract["copied_block_count"]);
    EXPECT_EQ(manifest["source"]["digest"]["size_bytes"], std::filesystem::file_size(m_sample));
    EXPECT_EQ(manifest["image"]["size_bytes"], std::filesystem::file_size(m_sample));
    Document(Joined({"export", File("part.img"), "-o", File("part.mkv")}, m_range), 0);
    const Json exported = ManifestOf("part.mkv.json", "manifest");
    EXPECT_EQ(Document({"verify", File("part.mkv.json"), "--source", m_sample}, 0)["verified"], true);
    EXPECT_EQ(Document({"verify", File("part.mkv.json")}, 0)["interrupted"], false);
    // The same as from the disk itself.
    Document(Joined({"export", m_sample, "-o", File("disk.mkv")}, m_range), 0);
    std::filesystem::rename(File("part.mkv"), File("part-of-disk"));
    EXPECT_EQ(ManifestOf("disk.mkv.json", "manifest")["blocks"], exported["blocks"]);
    const Json failed = Document({"verify", File("part.mkv.json")}, 1);
    EXPECT_EQ(failed["verified"], false);
    EXPECT_EQ(failed["checks"][1]["result"], "bad");
}

TEST_F(Evidence, IsComparedInWordsWhateverTheZoneAndTheClock) {
    const std::vector<std::vector<std::string>> clocks = {
        {"--tz", "Europe/Berlin"},
        {"--utc", "--skew", "3600"},
        {"--utc", "--skew", "-86400"},
        {"--tz", "America/St_Johns", "--clock-check", "2026-11-20 14:00:05=2026-11-20 13:59:58"}};
    std::ofstream(File("list.csv"))
        << "from,to,channels\n@1795100000,@1795300000,3\n@1795100001,@1795300000,3\n";
    const std::vector<std::vector<std::string>> exports = {
        {"-o", File("film.mkv"), "--channel", "3"},
        {"-o", File("silent.mp4"), "--channel", "3", "--no-clock"},
        {"-o", File("film.mp4"), "--channel", "3"},
        {"-o", File("raw"), "--channel", "3", "--raw"},
        {"-o", File("journey.mkv"), "--channel", "3", "--split", "journey"},
        {"-o", File("channel.mp4"), "--channel", "3", "--split", "channel"},
        {"-o", File("") + "rows/", "--list", File("list.csv")}};
    for (const std::vector<std::string>& clock : clocks) {
        std::filesystem::create_directory(File("rows"));
        size_t manifests = 0;
        for (const std::vector<std::string>& each : exports) {
            const ProgramResult result = Run(Joined(Joined({"export", m_sample}, each), clock));
            EXPECT_NE(result.exitCode, 1) << result.err;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(File(""))) {
            if (entry.path().extension() != ".json") {
                continue;
            }
            ++manifests;
            const Json checks =
                Document({"verify", entry.path().string(), "--source", m_sample}, 0)["checks"];
            for (const Json& check : checks) {
                EXPECT_EQ(check["result"], "good") << check;
            }
        }
        EXPECT_EQ(manifests, 4u + 2u + 1u + 2u); // single ones, journeys, channels, rows
        for (const auto& entry : std::filesystem::directory_iterator(File(""))) {
            if (entry.path().filename() != "list.csv") {
                std::filesystem::remove_all(entry.path());
            }
        }
    }
}

/// Without --tz a manifest names the zone of the machine that made it.
TEST_F(Evidence, NamesTheZoneOfItsMachine) {
    // Clocks in Berlin were turned back on 2026-10-25 at 01:00 UTC: the recording goes over that hour.
    const std::string disk = File("autumn.img");
    const ProgramResult recorded =
        RunProgram({DISKACCESS_SAMPLE_PROGRAM, "generate", "--blocks", "32", "--block-size", "262144",
                    "--start", "1792888200", "--seconds", "3600", "--channels", "1", disk});
    EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
    const auto zoneOf = [&](const char* zone) {
        setenv("TZ", zone, 1);
        const ProgramResult result = Run({"export", disk, "--raw", "-o", File("autumn"), "--force"});
        unsetenv("TZ");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return Json::parse(ReadFile(File("autumn.json")))["zone"];
    };
    EXPECT_EQ(zoneOf(""), "UTC");
    EXPECT_EQ(zoneOf(":Asia/Kolkata"), "Asia/Kolkata");
    EXPECT_EQ(zoneOf("<+01>-1"), "<+01>-1");
    EXPECT_EQ(zoneOf("/usr/share/zoneinfo/Asia/Tokyo"), nullptr); // a file of this machine
    EXPECT_EQ(zoneOf("Europe/Berlin"), "Europe/Berlin");
    setenv("TZ", "America/St_Johns", 1);
    const Json checks = Document({"verify", File("autumn.json"), "--source", disk}, 0)["checks"];
    unsetenv("TZ");
    for (const Json& check : checks) {
        EXPECT_EQ(check["result"], "good") << check;
    }
}

/// Where a machine does not name its zone, this is told by the manifest's times, wherever it is read.
TEST_F(Evidence, IsComparedInWordsOnAnotherMachine) {
    const auto verify = [this] {
        return Document({"verify", File("film.mkv.json"), "--source", m_sample}, 0);
    };
    setenv("TZ", "/usr/share/zoneinfo/Asia/Kolkata", 1);
    const ProgramResult result =
        Run({"export", m_sample, "--from", "@1795191630", "--to", "@1795191640", "-o", File("film.mkv")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json here = verify();
    setenv("TZ", "America/St_Johns", 1);
    EXPECT_EQ(verify(), here);
    unsetenv("TZ");
    EXPECT_EQ(verify(), here);
    EXPECT_EQ(std::count_if(here["checks"].begin(), here["checks"].end(),
                            [](const Json& check) { return check["subject"] == "text"; }),
              1);
    // The zone of its own, one that nothing is known of here, those whose times are others, and what is none. The texts are
    // compared in all of them.
    const std::string noTimes = "the manifest's times are not those of ";
    const std::vector<std::vector<std::string>> zones = {
        {"Asia/Kolkata", "good", "the manifest's times are those of 'Asia/Kolkata'"},
        {"<+0530>-5:30", "good", "the manifest's times are those of '<+0530>-5:30'"},
        {"Europe/Nowhere", "unchecked", "'Europe/Nowhere' is no zone that is known here"},
        {"Nowhere", "unchecked", "'Nowhere' is no zone that is known here"},
        {"EST5EDT", "bad", noTimes + "'EST5EDT'"},
        {"Asia/Tokyo", "bad", noTimes + "'Asia/Tokyo'"},
        {"/etc/passwd", "bad", "'/etc/passwd' is no zone's name"},
        {"", "bad", "'' is no zone's name"}};
    for (const std::vector<std::string>& zone : zones) {
        Json manifest = Json::parse(ReadFile(File("film.mkv.json")));
        manifest["zone"] = zone[0];
        media_test::WriteForgedManifest(File("other.json"), manifest);
        const bool bad = zone[1] == "bad";
        const Json other = Document({"verify", File("other.json"), "--source", m_sample}, bad ? 1 : 0);
        EXPECT_EQ(other["verified"], !bad);
        Json checks = other["checks"];
        EXPECT_EQ(checks.back()["subject"], "zone");
        EXPECT_EQ(checks.back()["result"], zone[1]) << zone[0];
        EXPECT_EQ(checks.back()["text"], File("other.json") + ": " + zone[2]);
        checks.erase(checks.size() - 1);
        for (const Json& check : checks) {
            EXPECT_EQ(check["result"], "good") << zone[0] << check;
        }
    }
    // Times of two distances from UTC fit no zone.
    Json manifest = Json::parse(ReadFile(File("film.mkv.json")));
    manifest["zone"] = nullptr;
    manifest["start"] = "2026-11-20T16:20:30.000000Z";
    media_test::WriteForgedManifest(File("other.json"), manifest);
    const Json other = Document({"verify", File("other.json"), "--source", m_sample}, 0);
    EXPECT_EQ(other["checks"].back()["result"], "unchecked");
    EXPECT_EQ(other["checks"].back()["subject"], "text");
}

TEST_F(Evidence, OfNothingIsADocument) {
    const Json nothing =
        Document({"extract", m_sample, "-o", File("part.img"), "--utc", "--from", "2030-01-01"}, 0);
    EXPECT_EQ(nothing["file"], nullptr);
    EXPECT_EQ(nothing["copied_block_count"], 0);
    EXPECT_FALSE(std::filesystem::exists(File("part.img")));
}

/// The signal comes while a file is hashed that takes minutes: a hole of half a terabyte.
TEST_F(Evidence, SaysThatVerifyingWasInterrupted) {
    Document(Joined({"export", m_sample, "-o", File("film.mkv"), "--channel", "3"}, m_range), 0);
    constexpr uint64_t kSize = uint64_t{1} << 39;
    std::filesystem::resize_file(File("film.mkv"), kSize);
    Json manifest = Json::parse(ReadFile(File("film.mkv.json")));
    manifest["outputs"][0]["size_bytes"] = kSize;
    media_test::WriteForgedManifest(File("film.mkv.json"), manifest);
    const ProgramResult result = RunProgram(
        {"bash", "-c",
         DISKACCESS_PROGRAM " verify '" + File("film.mkv.json") + "' --source '" + m_sample +
             "' --json & verify=$!\n"
             "while kill -0 $verify && ! ls -l /proc/$verify/fd | grep -q 'film.mkv$'; do sleep 0.01; done\n"
             "kill -TERM $verify; wait $verify"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "diskaccess: interrupted; not everything was looked at\n");
    const Json document = Json::parse(result.out, nullptr, false);
    EXPECT_EQ(SchemaErrors("verify", document), "") << result.out;
    ASSERT_EQ(document["checks"].size(), 1u);
    EXPECT_EQ(document["checks"][0]["text"],
              File("film.mkv.json").substr(File("").size()) + ": is as it was written, by its own SHA-256");
    EXPECT_EQ(document["verified"], false);
    EXPECT_EQ(document["interrupted"], true);
}

TEST_F(Evidence, IsRefusedInOneLine) {
    const auto line = [this](const std::vector<std::string>& words) {
        const ProgramResult result = Run(words);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        return result.err;
    };
    EXPECT_EQ(
        line({"verify", m_sample}),
        "diskaccess: " + m_sample +
            ": is no manifest that can be verified: it is no JSON document; give the .json file beside what "
            "was made\n");
    const std::string advice = "; give the .json file beside what was made\n";
    EXPECT_EQ(line({"verify", File("none.json")}),
              "diskaccess: " + File("none.json") + ": cannot be opened: No such file or directory" + advice);
    EXPECT_EQ(line({"verify", File("")}), "diskaccess: " + File("") + ": is no file" + advice);
    EXPECT_EQ(line({"export", m_sample, "-o", File("a.mkv"), "--sign", m_sample}),
              "diskaccess: " + m_sample +
                  ": is larger than 65536 bytes; make one with openssl genpkey -algorithm ed25519\n");
    EXPECT_NE(line({"extract", m_sample, "-o", m_sample, "--force"}).find("is never written"),
              std::string::npos);
    line({"extract", m_sample, "-o", File("")});
    line({"list", m_sample, "--skew", "1", "--clock-check", "14:00=14:01"});
}

TEST_F(Evidence, IsReadThroughALinkToAnotherFolder) {
    Document(Joined({"export", m_sample, "-o", File("film.mkv"), "--channel", "3"}, m_range), 0);
    std::filesystem::create_directory(File("elsewhere"));
    std::filesystem::rename(File("film.mkv.json"), File("elsewhere/manifest"));
    std::filesystem::create_symlink(File("elsewhere/manifest"), File("film.mkv.json"));
    EXPECT_EQ(Document({"verify", File("film.mkv.json")}, 0)["verified"], true);
}

TEST_F(Evidence, TellsOfAKeyThatOthersMayRead) {
    std::ofstream(File("key.pem")) << "-----BEGIN PRIVATE KEY-----\n"
                                      "MC4CAQAwBQYDK2VwBCIEIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n"
                                      "-----END PRIVATE KEY-----\n";
    const auto errors = [this](std::filesystem::perms perms) {
        std::filesystem::permissions(File("key.pem"), perms);
        const ProgramResult result = Run(Joined(
            {"export", m_sample, "-o", File("film.mkv"), "--force", "--sign", File("key.pem")}, m_range));
        EXPECT_EQ(result.exitCode, 0);
        return result.err;
    };
    using std::filesystem::perms;
    EXPECT_EQ(errors(perms::owner_read), "");
    const std::string note =
        "diskaccess: " + File("key.pem") +
        ": others than its owner may read this private key; keep them out with chmod 600\n";
    EXPECT_EQ(errors(perms::owner_read | perms::group_read), note);
    EXPECT_EQ(errors(perms::owner_read | perms::others_read), note);
    // It is no public one, and the hint says how one is made.
    EXPECT_EQ(Run({"verify", File("film.mkv.json"), "--public-key", File("key.pem")}).err,
              "diskaccess: " + File("key.pem") +
                  ": holds no public Ed25519 key that can be used, as PEM; make it of the private one with "
                  "openssl pkey -pubout\n");
}

} // namespace

// Exports held against their manifests and the disk.

#include "media/verify.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "digest.h"
#include "media/cameras.h"
#include "media/error.h"
#include "media/exporter.h"
#include "media/forged_manifest.h"
#include "recordings/error.h"
#include "recordings/recordings_fixture.h"
#include "sample_recorder/recorder.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace media;
using namespace media_test;
using test_support::ReadFile;
using Json = nlohmann::json;

constexpr uint32_t kStart = 1795183200; // 2026-11-20 14:00:00 UTC
constexpr int64_t kSecond = 1000000;

/// Two cameras, one with audio, for a minute on blocks of 64 KiB.
class Verification : public test_support::RecordingsFixture {
protected:
    Verification() { QuietContainers(); }

    void SetUp() override { Record({}); }

    /// @param pause fifths of a second in which nothing is recorded, from one to before another
    void Record(const std::string& password, std::pair<uint32_t, uint32_t> pause = {}) {
        sample_recorder::Format format;
        format.blockCount = 32;
        if (!password.empty()) {
            format.encrypt = 1;
            format.encryptMap = 2;
            format.password = password;
        }
        MakeDisk(format);
        sample_recorder::RecorderSettings settings;
        settings.channels = 3;
        settings.vehicleNum = "4711";
        settings.properties.at(1).AType = 1;
        settings.properties.at(1).Sample = 8000;
        sample_recorder::Recorder recorder(Image(), settings);
        for (uint32_t fifth = 0; fifth < 300; ++fifth) {
            const int64_t time = kStart * kSecond + fifth * kSecond / 5;
            const bool isPaused = pause.first <= fifth && fifth < pause.second;
            if (isPaused) {
                continue;
            }
            for (const uint32_t channel : {0u, 1u}) {
                Write(recorder, fifth % 5 == 0 ? KeyFrame(channel, time, 3000 + fifth)
                                               : Picture(channel, time, 500 + channel));
            }
            Write(recorder, Sound(1, time, 1600));
            if (fifth == 60 || fifth == 110) { // within what is exported
                recorder.WriteEvent(time, 4, 0);
            }
        }
        recorder.PowerOff();
    }

    static void Write(sample_recorder::Recorder& recorder, const OwnedFrame& owned) {
        sample_recorder::Frame frame;
        frame.pts = owned.frame.time;
        frame.type = owned.frame.type;
        frame.channel = owned.frame.channel;
        frame.payload = owned.payload;
        recorder.Write(frame);
    }

    static Wording Words() {
        Wording wording;
        wording.timestamp = [](int64_t time) { return std::to_string(time); };
        wording.utcTimestamp = [](int64_t) { return "2026-11-20T14:00:00.000000Z"; };
        wording.readableTime = wording.timestamp;
        wording.readableSecond = [](int64_t time) {
            return "second " + std::to_string(time / kSecond - kStart);
        };
        wording.printable = [](const std::string& text) { return text; };
        return wording;
    }

    void MakeExport(Container container, const SigningKey* key = nullptr) {
        ExportRequest request;
        request.name = File("out");
        request.container = container;
        request.range = {kStart + 10, kStart + 39};
        request.replace = true;
        request.key = key;
        request.wording = Words();
        request.clockText = m_clockText;
        const recordings::Disk& disk = Open();
        const recordings::BlockList blocks = recordings::BlockList::Read(disk);
        const int source = open(Image().Path().c_str(), O_RDONLY | O_CLOEXEC);
        const SourceIdentity identity(source);
        const auto result = Export(disk, blocks, identity, request, {});
        close(source);
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->outputs.empty());
    }

    /// What verifying says, each as "result subject text".
    std::vector<std::string> Lines(bool withSource = true, const PublicKey* key = nullptr) {
        const ManifestFile manifest = ReadManifest(File("out.json"));
        VerifyRequest request{manifest};
        const Wording wording = Words();
        request.key = key;
        request.wording = m_knowsWords ? &wording : nullptr;
        request.timeOf = [](const std::string& text) {
            const bool isNumber = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            return isNumber ? std::optional<int64_t>(std::stoll(text)) : std::nullopt;
        };
        std::optional<recordings::BlockList> blocks;
        if (withSource) {
            recordings::Disk& disk = Open();
            disk.Unlock(m_password);
            blocks.emplace(recordings::BlockList::Read(disk));
            request.disk = &disk;
            request.blocks = &*blocks;
        }
        std::vector<std::string> lines;
        bool anyBad = false;
        const bool good = Verify(request, [&](const Check& check) {
            lines.push_back(NameOf(check.result) + std::string(" ") + NameOf(check.subject) + " " +
                            check.text);
            anyBad = anyBad || check.result == Check::Result::Bad;
        });
        EXPECT_EQ(good, !anyBad);
        return lines;
    }

    /// The lines that are not "good".
    std::vector<std::string> Complaints(bool withSource = true) {
        std::vector<std::string> lines;
        for (const std::string& line : Lines(withSource)) {
            if (line.rfind("good ", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static void Flip(const std::string& path, uint64_t offset) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        const auto byte = static_cast<char>(file.get() ^ 1);
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(byte);
    }

    Json Manifest() const { return Json::parse(ReadFile(File("out.json"))); }
    void Forge(const std::function<void(Json&)>& change) const {
        Json manifest = Manifest();
        change(manifest);
        WriteForgedManifest(File("out.json"), manifest);
    }

    std::string m_password;
    bool m_knowsWords = true;
    bool m_clockText = true;
};

TEST_F(Verification, FindsAllAsItWas) {
    const std::string disk = Image().Path();
    for (const Container container : {Container::Matroska, Container::Mp4, Container::Raw}) {
        MakeExport(container);
        const size_t blocks = Manifest()["blocks"].size();
        const std::string own = "good file out.json: is as it was written, by its own SHA-256";
        std::vector<std::string> expected = {own};
        const bool raw = container == Container::Raw;
        const bool audio = container != Container::Mp4;
        const std::string hash = ": its SHA-256 is that of the manifest";
        if (raw) {
            for (const char* const name : {"out-ch0.h264", "out-ch1.h264", "out-ch1.alaw"}) {
                expected.push_back("good file " + std::string(name) + hash);
            }
        } else {
            expected.push_back("good file out" + hash);
        }
        expected.push_back("good source " + disk + ": its partition head is that of the manifest");
        const std::string count = std::to_string(blocks);
        expected.push_back("good block " + disk + ": " + count + " of " + count +
                           " blocks are as in the manifest");
        const std::string same = ": 150 frames, those of the source, byte for byte";
        const std::string file = "good frames out";
        expected.push_back(file + (raw ? "-ch0.h264" : "") + ": channel 0 video" + same);
        expected.push_back(file + (raw ? "-ch1.h264" : "") + ": channel 1 video" + same);
        if (audio) {
            expected.push_back(file + (raw ? "-ch1.alaw" : "") + ": channel 1 audio" + same);
        }
        expected.emplace_back("good gaps out.json: no gaps, as on the source");
        expected.emplace_back("good events out.json: 2 events, as on the source");
        if (!raw) {
            expected.emplace_back("good text out: 30 texts in its text track, as the source has them");
            expected.push_back(
                "good chapters out: " + std::string(audio ? "2" : "3") + // MP4 has the beginning
                " chapters, as the source has them");
            expected.emplace_back("good facts out: its title, vehicle and start are those of the source");
        }
        EXPECT_EQ(Lines(), expected) << NameOf(container);
        EXPECT_EQ(Complaints(false), (std::vector<std::string>{
                                         "unchecked source there is no source to hold the files against"}));
        for (const auto& entry : fs::directory_iterator(fs::path(File("out")).parent_path())) {
            if (entry.path().string() != disk) {
                fs::remove(entry.path());
            }
        }
    }
}

/// Without a signature, too, and wherever it is: also in what nothing else can be held against.
TEST_F(Verification, FindsAFlippedByteInTheManifest) {
    MakeExport(Container::Mp4);
    const std::string before = ReadFile(File("out.json"));
    constexpr size_t kStep = 13; // not all, for time's sake
    for (size_t at = 0; at < before.size(); at += kStep) {
        Flip(File("out.json"), at);
        try {
            const std::vector<std::string> lines = Complaints(false);
            EXPECT_EQ(lines.front(), "bad file out.json: was changed: its own SHA-256 is another") << at;
        } catch (const Error& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::BadManifest) << at;
        }
        Flip(File("out.json"), at);
    }
    std::ofstream(File("out.json"), std::ios::app) << " ";
    EXPECT_EQ(Complaints(false).size(), 2u);
    Json shorter = Json::parse(before);
    shorter.erase("manifest_sha256");
    std::ofstream(File("out.json")) << shorter.dump(2) << "\n";
    EXPECT_EQ(Complaints(false).size(), 2u);
    WriteForgedManifest(File("out.json"), shorter);
    EXPECT_EQ(Complaints(), std::vector<std::string>());
}

TEST_F(Verification, FindsAFlippedByteInAFile) {
    MakeExport(Container::Matroska);
    const uint64_t size = fs::file_size(File("out"));
    for (const uint64_t at : {uint64_t{0}, size / 2, size - 1}) {
        Flip(File("out"), at);
        EXPECT_EQ(Complaints(),
                  (std::vector<std::string>{
                      "bad file out: its SHA-256 is not that of the manifest",
                      "unchecked frames out: its frames are not compared: it is not the file that was "
                      "made"}));
        Flip(File("out"), at);
    }
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    fs::resize_file(File("out"), size - 1);
    EXPECT_EQ(Complaints(false)[0],
              "bad file out: has " + std::to_string(size - 1) + " bytes, not " + std::to_string(size));
    fs::remove(File("out"));
    EXPECT_EQ(Complaints(false)[0], "bad file out: cannot be opened: No such file or directory");
    ASSERT_EQ(mkfifo(File("out").c_str(), 0600), 0);
    EXPECT_EQ(Complaints(false)[0], "bad file out: is no file");
    fs::remove(File("out"));
    fs::create_symlink(Image().Path(), File("out"));
    EXPECT_EQ(Complaints(false)[0], "bad file out: cannot be opened: it is a symbolic link");
}

TEST_F(Verification, LooksAtAllFiles) {
    MakeExport(Container::Raw);
    Flip(File("out-ch0.h264"), 100);
    fs::remove(File("out-ch1.alaw"));
    const std::string notCompared = ": its frames are not compared: it is not the file that was made";
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{"bad file out-ch0.h264: its SHA-256 is not that of the manifest",
                                        "bad file out-ch1.alaw: cannot be opened: No such file or directory",
                                        "unchecked frames out-ch0.h264" + notCompared,
                                        "unchecked frames out-ch1.alaw" + notCompared}));
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "good frames out-ch1.h264: channel 1 video: 150 frames, those of the source, byte for "
                   "byte"),
        1);
}

TEST_F(Verification, FindsAFlippedByteInTheSource) {
    MakeExport(Container::Matroska);
    const std::string disk = Image().Path();
    // In the partition head: a letter of the description.
    Flip(disk, 20);
    EXPECT_EQ(Complaints(), (std::vector<std::string>{"bad source " + disk +
                                                      ": its partition head is not that of the manifest"}));
    Flip(disk, 20);
    // In a frame of the second block that was used.
    const auto block = Manifest()["blocks"][1]["block"].get<uint32_t>();
    const uint64_t middle = Image().FrameOffset(block, 20000);
    Flip(disk, middle);
    const std::vector<std::string> lines = Complaints();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "bad block " + disk + ": block " + std::to_string(block) + " is not what the manifest says");
    EXPECT_EQ(lines[1].rfind("bad frames out: channel ", 0), 0u) << lines[1];
    Flip(disk, middle);
    // After the frames of a block nothing of the files lies, but it is a byte of the block all the same.
    Flip(disk, Image().TailOffset(block) - 1);
    EXPECT_EQ(Complaints().size(), 1u);
    Flip(disk, Image().TailOffset(block) - 1);
    // What was not used is not looked at, and the disk may grow older.
    Flip(disk, Image().FrameOffset(31, 20000));
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    Image().Truncate(fs::file_size(disk) - 1);
    EXPECT_EQ(Complaints().size(), 1u);
}

TEST_F(Verification, FindsForgedManifests) {
    MakeExport(Container::Matroska);
    Forge([](Json& manifest) { manifest["tracks"][0]["frame_count"] = 149; });
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{
                  "bad frames out: channel 0 video: the source has 150 frames, the manifest 149"}));
    Forge([](Json& manifest) { manifest["tracks"][0]["frame_count"] = 151; });
    EXPECT_EQ(Complaints().size(), 1u);
    Forge([](Json& manifest) {
        manifest["tracks"][0]["frame_count"] = 150;
        manifest["recorder_from"] = kStart + 11;
    });
    EXPECT_EQ(Complaints().size(), 3u); // each track begins a second later
    Forge([](Json& manifest) {
        manifest["recorder_from"] = kStart + 10;
        std::swap(manifest["blocks"][0]["sha256"], manifest["blocks"][1]["sha256"]);
    });
    EXPECT_EQ(Complaints().size(), 2u);
    Forge([](Json& manifest) {
        std::swap(manifest["blocks"][0]["sha256"], manifest["blocks"][1]["sha256"]);
        std::swap(manifest["tracks"][1], manifest["tracks"][0]);
    });
    EXPECT_EQ(Complaints().size(), 2u);
    // Blocks must lie where they do: a digest of other bytes is none of a block.
    for (const uint64_t offset : {uint64_t{0}, uint64_t{1} << 62}) {
        Forge([offset](Json& manifest) { manifest["blocks"][0]["device_offset"] = offset; });
        EXPECT_EQ(Complaints()[0],
                  "bad block " + Image().Path() +
                      ": the blocks of the manifest do not lie where those of this source do");
    }
    MakeExport(Container::Matroska);
    Forge([](Json& manifest) { manifest["blocks"][0]["block"] = 4294967295; });
    EXPECT_EQ(Complaints().size(), 1u);
    MakeExport(Container::Matroska);
    Forge([](Json& manifest) { manifest["partition_head"]["size_bytes"] = 0; });
    EXPECT_EQ(Complaints().size(), 1u);
    MakeExport(Container::Matroska);
    Forge([](Json& manifest) {
        // A digest of the whole source that is one of nothing.
        manifest["source"]["digest"] = {
            {"device_offset", 0},
            {"size_bytes", 0},
            {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            {"unreadable_bytes", 0}};
    });
    EXPECT_EQ(Complaints(), (std::vector<std::string>{"bad source " + Image().Path() +
                                                      ": its SHA-256 is not that of the manifest"}));
}

TEST_F(Verification, FindsWhatIsSaidWronglyOfFrames) {
    for (const Container container : {Container::Matroska, Container::Raw}) {
        MakeExport(container);
        const std::string before = ReadFile(File("out.json"));
        const auto complaint = [&](const char* key, const Json& value) {
            Forge([&](Json& manifest) { manifest["tracks"][0][key] = value; });
            const std::vector<std::string> lines = Complaints();
            std::ofstream(File("out.json")) << before;
            return lines.size() == 1 ? lines.front() : std::to_string(lines.size()) + " lines";
        };
        const std::string track = std::string("bad frames out") +
                                  (container == Container::Raw ? "-ch0.h264" : "") + ": channel 0 video: ";
        // Slices of 3,050, 3,055, ... 3,195 bytes in 30 key frames, with 39 of parameter sets and a start code before each, and
        // of 500 in 120 pictures, with a start code of 4.
        EXPECT_EQ(complaint("payload_bytes", 155324),
                  track + "the source has 155325 bytes of payload, the manifest 155324");
        EXPECT_EQ(complaint("key_frame_count", 31), track + "the source has 30 key frames, the manifest 31");
        EXPECT_EQ(complaint("codec", "h265"), track + "no key frame of the source is h265");
    }
}

TEST_F(Verification, FindsAnotherVehicleOrRing) {
    const std::string source = "bad source " + Image().Path();
    for (const char* const key : {"vehicle_number", "vehicle_id"}) {
        MakeExport(Container::Matroska);
        Forge([key](Json& manifest) { manifest[key] = "another"; });
        EXPECT_EQ(Complaints(),
                  std::vector<std::string>{source + ": its vehicle is not that of the manifest"});
    }
    for (const auto& [key, value] : std::vector<std::pair<const char*, Json>>{
             {"description", "another"}, {"block_count", 31}, {"block_size_bytes", 65537}}) {
        MakeExport(Container::Matroska);
        Forge([key = key, value = value](Json& manifest) { manifest[key] = value; });
        EXPECT_EQ(Complaints(),
                  std::vector<std::string>{source +
                                           ": its blocks or its description are not those of the manifest"});
    }
}

TEST_F(Verification, IsNotDeceivedByFilesThatAreNone) {
    MakeExport(Container::Matroska);
    // The manifest's digest fits, but the file is no container.
    std::ofstream(File("out")) << "abc";
    Forge([](Json& manifest) {
        manifest["outputs"][0]["size_bytes"] = 3;
        manifest["outputs"][0]["sha256"] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    });
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{"bad frames out: is no matroska file that can be read"}));
}

TEST_F(Verification, TakesThePasswordForLockedChannels) {
    Record("secret");
    MakeExport(Container::Matroska); // without it
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    m_password = "secret"; // those that were locked then were not exported
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    Forge([](Json& manifest) { manifest["locked_channels"] = Json::array(); });
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    m_password = "";
    Forge([](Json& manifest) { manifest["tracks"][0]["channel"] = 1; });
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{"bad frames channel 1 video: is locked on the source; give "
                                        "its password to compare it"}));
}

TEST_F(Verification, EndsWhenItIsToldTo) {
    MakeExport(Container::Matroska);
    const ManifestFile manifest = ReadManifest(File("out.json"));
    EXPECT_THROW(Verify(
                     {manifest}, [](const Check&) {}, [](const recordings::Progress&) { return false; }),
                 recordings::Error);
}

TEST_F(Verification, LooksAtTheSignature) {
    std::ofstream(File("key")) << "-----BEGIN PRIVATE KEY-----\n"
                                  "MC4CAQAwBQYDK2VwBCIEIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n"
                                  "-----END PRIVATE KEY-----\n";
    const SigningKey key(File("key"));
    std::ofstream(File("public")) << key.PublicKey();
    const PublicKey publicKey(File("public"));
    MakeExport(Container::Matroska);
    EXPECT_EQ(Lines(false, &publicKey)[0],
              "bad signature out.json.sig: cannot be opened: No such file or directory");
    MakeExport(Container::Matroska, &key);
    EXPECT_EQ(Lines(false, &publicKey)[0],
              "good signature out.json.sig: made with this key, of this manifest");
    EXPECT_EQ(Lines(false)[0], "unchecked signature out.json.sig: there is no public key to check it with");
    const std::string bad = "bad signature out.json.sig: was not made with this key, or not of this manifest";
    // A blank in the manifest changes nothing of what it says.
    std::ofstream(File("out.json"), std::ios::app) << " ";
    EXPECT_EQ(Lines(false, &publicKey)[0], bad);
    fs::resize_file(File("out.json"), fs::file_size(File("out.json")) - 1);
    EXPECT_EQ(Lines(false, &publicKey)[0].substr(0, 4), "good");
    Flip(File("out.json.sig"), 63);
    EXPECT_EQ(Lines(false, &publicKey)[0], bad);
    fs::resize_file(File("out.json.sig"), 63);
    EXPECT_EQ(Lines(false, &publicKey)[0], bad);
    fs::resize_file(File("out.json.sig"), uint64_t{1} << 40);
    EXPECT_EQ(Lines(false, &publicKey)[0], bad);
}

/// Where a text begins in another, from a place on.
size_t After(const std::string& text, const std::string& what, size_t from = 0) {
    const size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos);
    return at + what.size();
}

/// Files that were changed, whose digests in the manifest were changed as well.
class ForgedFiles : public Verification {
protected:
    void Change(const std::function<void(std::string&)>& change) {
        std::string bytes = ReadFile(File("out"));
        change(bytes);
        std::ofstream(File("out"), std::ios::binary) << bytes;
        Digest digest;
        digest.Add(bytes.data(), bytes.size());
        const std::string sha256 = digest.Text();
        Forge([&sha256](Json& manifest) { manifest["outputs"][0]["sha256"] = sha256; });
    }

    /// Adds to the last byte of the times of Matroska's clusters: at most so many.
    void MoveClusters(size_t first, size_t most, int milliseconds) {
        Change([=](std::string& bytes) {
            size_t at = 0;
            for (size_t cluster = 0; cluster < first + most; ++cluster) {
                const size_t next = bytes.find("\x1F\x43\xB6\x75", at);
                if (next == std::string::npos) {
                    break;
                }
                // After its name lies its size, whose first bits say how many bytes that has, and then its time.
                size_t sizeBytes = 1;
                while ((static_cast<uint8_t>(bytes[next + 4]) & (0x100u >> sizeBytes)) == 0) {
                    ++sizeBytes;
                }
                at = After(bytes, "\xE7", next + 4 + sizeBytes);
                const auto length = static_cast<size_t>(bytes[at] & 0x7F);
                if (cluster >= first) {
                    char& last = bytes[at + length];
                    last = static_cast<char>(last + milliseconds);
                }
            }
        });
    }

    std::vector<std::string> WrongTimes(const std::vector<std::string>& tracks) const {
        std::vector<std::string> lines;
        for (const std::string& track : tracks) {
            lines.push_back("bad frames out: channel " + track + ": its times are not those of the source");
        }
        return lines;
    }
};

TEST_F(ForgedFiles, WithOtherTimesAreFoundInMatroska) {
    const std::vector<std::string> all = {"0 video", "1 video", "1 audio"};
    MakeExport(Container::Matroska);
    // Thirty seconds are more than one cluster. A later one, by a millisecond.
    MoveClusters(1, 1, 1);
    EXPECT_EQ(Complaints(), WrongTimes(all));
    MoveClusters(1, 1, -1);
    EXPECT_EQ(Complaints(), std::vector<std::string>());
    // All of them, by more than a track's start is rounded by.
    MoveClusters(0, 1000, 2);
    EXPECT_EQ(Complaints(), WrongTimes(all));
    // The clock's unit: two milliseconds in place of one.
    MakeExport(Container::Matroska);
    Change([](std::string& bytes) {
        const size_t at = After(bytes, std::string("\x2A\xD7\xB1\x83", 4));
        ASSERT_EQ(bytes.substr(at, 3), "\x0F\x42\x40"); // 1,000,000 ns
        bytes.replace(at, 3, "\x1E\x84\x80");
    });
    EXPECT_EQ(Complaints(), WrongTimes(all));
}

TEST_F(ForgedFiles, WithOtherTimesAreFoundInMp4) {
    MakeExport(Container::Mp4);
    const std::string steady("stts\0\0\0\0\0\0\0\1\0\0\0\x96\0\0\0\xC8", 20); // 150 frames of 200 ms
    Change([&steady](std::string& bytes) { bytes[After(bytes, steady) - 1] = '\xC9'; });
    EXPECT_EQ(Complaints(), WrongTimes({"0 video"}));
    // The clock's unit, in the media header: version and flags, two times, and units a second.
    MakeExport(Container::Mp4);
    Change([](std::string& bytes) {
        const size_t at = After(bytes, "mdhd") + 12;
        ASSERT_EQ(bytes.substr(at, 4), std::string("\0\0\x03\xE8", 4));
        bytes[at + 3] = '\xE9';
    });
    EXPECT_EQ(Complaints(), WrongTimes({"0 video"}));
}

TEST_F(ForgedFiles, BeginEarlierOnlyIfSomethingIsThere) {
    MakeExport(Container::Matroska);
    // Both the file and the manifest say that it begins five milliseconds before the first frame: all times are right.
    MoveClusters(0, 1000, 5);
    Forge([](Json& manifest) {
        manifest["segments"][0]["time"] = std::to_string((kStart + 10) * kSecond - 5000);
    });
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{
                  "unchecked frames out: begins before its first frame, with nothing that is on the source",
                  "bad chapters out: its chapters are not those of the source"})); // they stayed
}

TEST_F(Verification, FindsOtherTimesInTheManifest) {
    const std::string span = ": its start and end are not those of the source";
    const std::string segments = "bad frames out: the segments of its clock are not those of the source";
    const std::string other = std::to_string((kStart + 11) * kSecond);
    const auto complaints = [this](const std::function<void(Json&)>& change) {
        MakeExport(Container::Matroska);
        Forge(change);
        return Complaints();
    };
    using Lines = std::vector<std::string>;
    for (const char* const key : {"start", "end"}) {
        EXPECT_EQ(complaints([&](Json& manifest) { manifest["tracks"][1][key] = other; }),
                  Lines{"bad frames out.json: channel 1 video" + span});
        EXPECT_EQ(complaints([&](Json& manifest) { manifest["tracks"][1][key] = nullptr; }),
                  Lines{"bad frames out.json: channel 1 video" + span});
        EXPECT_EQ(complaints([&](Json& manifest) { manifest[key] = other; }),
                  Lines{"bad frames out.json" + span});
    }
    EXPECT_EQ(complaints([&](Json& manifest) { manifest["segments"][0]["time"] = other; }), Lines{segments});
    EXPECT_EQ(complaints([](Json& manifest) { manifest["segments"][0]["time"] = "noon"; }), Lines{segments});
    EXPECT_EQ(complaints([](Json& manifest) { manifest["segments"][0]["position_seconds"] = 0.001; }),
              Lines{segments});
    EXPECT_EQ(complaints([](Json& manifest) { manifest["segments"] = Json::array(); }), Lines{segments});
    EXPECT_EQ(complaints([](Json& manifest) { manifest["segments"].push_back(manifest["segments"][0]); }),
              Lines{segments});
    // Every time is wrong by the hour that the clock is said to have been ahead.
    EXPECT_EQ(complaints([](Json& manifest) { manifest["skew_seconds"] = 3600; }).size(), 6u);
    // Elementary streams have no times, but the manifest has.
    MakeExport(Container::Raw);
    Forge([&](Json& manifest) { manifest["tracks"][0]["start"] = other; });
    EXPECT_EQ(Complaints(), Lines{"bad frames out.json: channel 0 video" + span});
}

TEST_F(ForgedFiles, WithOtherTextsAreFound) {
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        const auto complaints = [&](const std::string& from, const std::string& to) {
            MakeExport(container);
            Change([&](std::string& bytes) {
                size_t count = 0;
                for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
                    bytes.replace(at, from.size(), to);
                    ++count;
                }
                EXPECT_NE(count, 0u) << from;
            });
            return Complaints();
        };
        using Lines = std::vector<std::string>;
        const Lines text = {"bad text out: its text track is not that of the source"};
        const Lines chapters = {"bad chapters out: its chapters are not those of the source"};
        // One text of thirty, by a second; the vehicle, and the channels, in all of them.
        EXPECT_EQ(complaints("second 17, 4711", "second 18, 4711"), text);
        EXPECT_EQ(complaints(", 4711, channels", ", 4712, channels"), text);
        EXPECT_EQ(complaints("channels 0, 1", "channels 0, 2"), text);
        EXPECT_EQ(complaints("event 0x4, second 22", "event 0x8, second 22"), chapters);
        EXPECT_EQ(complaints("event 0x4, second 22", "event 0x4, second 21"), chapters);
        EXPECT_EQ(complaints("4711 second 10", "4712 second 10"),
                  Lines{"bad facts out: its title is not that of the source"});
        EXPECT_EQ(complaints("vehicle 4711", "vehicle 4712"),
                  Lines{"bad facts out: its vehicle is not that of the source"});
        if (container == Container::Matroska) {
            EXPECT_EQ(complaints("channel 1", "channel 2"),
                      Lines{"bad facts out: the titles of its tracks are not those of the source"});
            EXPECT_EQ(complaints("recorded time", "received time"),
                      Lines{"bad facts out: the title of its text track is not that of an export"});
        }
    }
}

/// MP4 has chapters in a track and in a list: players show the one or the other.
TEST_F(ForgedFiles, WithAnotherChapterInOnePlaceAreFound) {
    const std::vector<std::string> bad = {"bad chapters out: its chapters are not those of the source"};
    for (const bool isFirst : {true, false}) {
        MakeExport(Container::Mp4);
        Change([isFirst](std::string& bytes) {
            const std::string title = "event 0x4, second 22";
            ASSERT_NE(bytes.find(title), bytes.rfind(title));
            bytes[isFirst ? bytes.find(title) : bytes.rfind(title)] = 'E';
        });
        EXPECT_EQ(Complaints(), bad);
    }
    MakeExport(Container::Mp4);
    Change([](std::string& bytes) {
        // The place of the second one in the list: before its title's length lie tenths of microseconds.
        const size_t at = bytes.rfind("event 0x4, second 12") - 1 - 4;
        bytes[at] = static_cast<char>(bytes[at] + 1);
    });
    EXPECT_EQ(Complaints(), bad);
}

TEST_F(ForgedFiles, WithTextsAtOtherTimesAreFound) {
    const std::vector<std::string> bad = {"bad text out: its text track is not that of the source"};
    MakeExport(Container::Matroska);
    Change([](std::string& bytes) {
        // A block group's block has its time in the four bytes before the text: track, 16 bits of time, flags.
        const size_t at = bytes.find("second 17, 4711");
        bytes[at - 2] = static_cast<char>(bytes[at - 2] + 1);
    });
    EXPECT_EQ(Complaints(), bad);
    MakeExport(Container::Matroska);
    Change([](std::string& bytes) {
        // How long it lasts follows the text: its name, its length, and two bytes of 1,000.
        const size_t at = After(bytes, "second 17, 4711, channels 0, 1");
        ASSERT_EQ(bytes.substr(at, 4), "\x9B\x82\x03\xE8");
        bytes[at + 3] = '\xE7';
    });
    EXPECT_EQ(Complaints(), bad);
}

TEST_F(ForgedFiles, WithAnotherStartAreFound) {
    const std::vector<std::string> bad = {"bad facts out: its start is not that of the source"};
    MakeExport(Container::Matroska);
    Change([](std::string& bytes) {
        const size_t at = After(bytes, "\x44\x61\x88");       // DateUTC, of eight bytes
        bytes[at + 3] = static_cast<char>(bytes[at + 3] + 1); // by 2^32 ns
    });
    EXPECT_EQ(Complaints(), bad);
    MakeExport(Container::Mp4);
    Change([](std::string& bytes) {
        const size_t at = After(bytes, "mvhd") + 4;
        bytes[at + 3] = static_cast<char>(bytes[at + 3] + 1); // by a second
    });
    EXPECT_EQ(Complaints(), bad);
}

TEST_F(Verification, FindsATextTrackThatIsNotAsTheManifestSays) {
    MakeExport(Container::Matroska);
    Forge([](Json& manifest) { manifest["text_track"] = false; });
    EXPECT_EQ(Complaints(), (std::vector<std::string>{
                                "bad text out: has a text track, but the manifest says that it has none"}));
    Forge([](Json& manifest) { manifest.erase("text_track"); });
    EXPECT_EQ(Complaints(), (std::vector<std::string>{
                                "bad text out: has a text track, of which the manifest says nothing"}));
    m_clockText = false;
    MakeExport(Container::Matroska);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "good text out: a text track is not there, as the manifest says"),
              1);
    Forge([](Json& manifest) { manifest["text_track"] = true; });
    EXPECT_EQ(Complaints(), (std::vector<std::string>{
                                "bad text out: has no text track, but the manifest says that it has one"}));
    // As the first versions of the program made them.
    Forge([](Json& manifest) {
        manifest.erase("text_track");
        manifest.erase("with_audio");
    });
    EXPECT_EQ(Complaints(), (std::vector<std::string>{"unchecked text out: a text track is not there; the "
                                                      "manifest says nothing of one"}));
}

TEST_F(Verification, SaysSoWhenItCannotTellHowTimesWereWritten) {
    MakeExport(Container::Matroska);
    m_knowsWords = false;
    EXPECT_EQ(Complaints(),
              (std::vector<std::string>{
                  "unchecked text out: its texts, chapters and title are not compared: it is not "
                  "known here how its zone writes times"}));
}

TEST_F(Verification, FindsOtherGapsAndEventsInTheManifest) {
    Record({}, {70, 170}); // twenty seconds
    const auto stamp = [](int64_t fifths) { return std::to_string(kStart * kSecond + fifths * kSecond / 5); };
    for (const Container container : {Container::Matroska, Container::Mp4, Container::Raw}) {
        MakeExport(container);
        const Json gaps = Manifest()["gaps"];
        ASSERT_EQ(gaps.size(), 3u); // of each of the three tracks
        EXPECT_EQ(gaps[0]["start"], stamp(69));
        EXPECT_EQ(gaps[0]["end"], stamp(170));
        EXPECT_EQ(Complaints(), std::vector<std::string>());
        const auto complaints = [&](const std::function<void(Json&)>& change) {
            MakeExport(container);
            Forge(change);
            return Complaints();
        };
        const std::vector<std::string> bad = {
            "bad gaps out.json: its gaps are not those of the source, which has 3 gaps"};
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"].erase(0); }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"] = Json::array(); }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"].push_back(manifest["gaps"][0]); }), bad);
        EXPECT_EQ(complaints([&](Json& manifest) { manifest["gaps"][1]["start"] = stamp(70); }), bad);
        EXPECT_EQ(complaints([&](Json& manifest) { manifest["gaps"][1]["end"] = stamp(169); }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"][1]["end"] = "never"; }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"][0]["channel"] = 7; }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["gaps"][0]["block"] = 31; }), bad);
        EXPECT_EQ(complaints([](Json& manifest) { std::swap(manifest["gaps"][0], manifest["gaps"][2]); }),
                  bad);
        const std::vector<std::string> badEvents = {
            "bad events out.json: its events are not those of the source, which has 1 event"};
        EXPECT_EQ(complaints([](Json& manifest) { manifest["events"] = Json::array(); }), badEvents);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["events"][0]["event_types"] = 5; }), badEvents);
        EXPECT_EQ(complaints([](Json& manifest) { manifest["events"][0]["entry"] = 9; }), badEvents);
        EXPECT_EQ(complaints([&](Json& manifest) { manifest["events"][0]["time"] = stamp(65); }), badEvents);
    }
}

// ---- what anybody may have written

class HostileManifests : public Verification {
protected:
    /// What is said of a manifest.
    std::string Refusal(const std::string& text) const {
        std::ofstream(File("out.json"), std::ios::binary) << text;
        return Refusal();
    }
    std::string Refusal() const {
        try {
            ReadManifest(File("out.json"));
            return "taken";
        } catch (const Error& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::BadManifest);
            const std::string line = error.what();
            const std::string begin = File("out.json") + ": is no manifest that can be verified: ";
            EXPECT_EQ(line.rfind(begin, 0), 0u) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos);
            return line.substr(std::min(begin.size(), line.size()));
        }
    }
    std::string RefusalOf(const std::function<void(Json&)>& change) {
        const std::string before = ReadFile(File("out.json"));
        Forge(change);
        const std::string refusal = Refusal();
        std::ofstream(File("out.json"), std::ios::binary) << before;
        return refusal;
    }
};

TEST_F(HostileManifests, AreRefusedWhenTheyAreNoJson) {
    for (const std::string& text :
         {std::string(), std::string("{"), std::string("{\"a\": \xFF}"), std::string("{\"a\": \"\xFF\"}"),
          std::string("{\"schema_version\": 1e999}"), std::string(3, '\0'),
          std::string("{\"schema_version\": 2}\0", 22)}) {
        EXPECT_EQ(Refusal(text), "it is no JSON document; give the .json file beside what was made");
    }
    EXPECT_EQ(Refusal("[1]"), "it is no JSON object");
    EXPECT_EQ(Refusal("{}"), "'schema_version' is missing");
    EXPECT_EQ(Refusal("{\"schema_version\": 2}"), "it is of another version");
    EXPECT_EQ(Refusal("{\"a\": 1, \"b\": {\"a\": 1, \"a\": 1}}"), "it says one thing twice");
    EXPECT_EQ(Refusal("{\"events\": [], \"schema_version\": 1, \"schema_version\": 1}"),
              "it says one thing twice");
    EXPECT_EQ(Refusal(std::string(1000000, '[')), "its lists and objects lie too deep");
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "{\"events\":";
    }
    EXPECT_EQ(Refusal(deep), "its lists and objects lie too deep");
}

TEST_F(HostileManifests, SayNoMoreThanManifestsDo) {
    std::string many = "{\"outputs\": [0";
    for (int i = 0; i < 2000000; ++i) {
        many += ",0";
    }
    EXPECT_EQ(Refusal(many + "]}"), "it says more than any manifest");
    // What is passed by may be long.
    const size_t list = many.find("outputs");
    EXPECT_EQ(Refusal(many.replace(list, 7, "records") + "], \"schema_version\": 2}"),
              "it is of another version");
}

TEST_F(HostileManifests, AreNoLargerThanManifestsCanBe) {
    std::ofstream(File("out.json")).close();
    fs::resize_file(File("out.json"), (uint64_t{256} << 20) + 1);
    try {
        ReadManifest(File("out.json"));
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), File("out.json") + ": is larger than 268435456 bytes; give the .json file "
                                                   "beside what was made");
    }
}

TEST_F(HostileManifests, NameFilesBesideThemOnly) {
    MakeExport(Container::Matroska);
    EXPECT_EQ(Refusal(), "taken");
    for (const std::string& name :
         {std::string("../disk0"), std::string("/etc/passwd"), std::string("a/b"), std::string(".."),
          std::string("."), std::string(), std::string("a\0b", 3), std::string(256, 'x')}) {
        EXPECT_EQ(RefusalOf([&name](Json& manifest) { manifest["outputs"][0]["file"] = name; }),
                  "'file' is no name of a file beside it")
            << name;
    }
    EXPECT_EQ(RefusalOf([](Json& manifest) { manifest["outputs"].push_back(manifest["outputs"][0]); }),
              "it names a file twice");
    EXPECT_EQ(RefusalOf([](Json& manifest) { manifest["blocks"] = Json::array(); }),
              "its frames come from no block");
}

TEST_F(HostileManifests, AreTakenAtTheirExactNumbers) {
    MakeExport(Container::Raw);
    const uint64_t limit = uint64_t{1} << 53; // from here on, a double has no odd numbers
    // The same number as a number and as text, whole and exact.
    for (const uint64_t number : {limit - 1, limit, limit + 1, limit + 2, (uint64_t{1} << 63) - 1}) {
        for (const Json& value : {Json(number), Json(std::to_string(number))}) {
            Forge([&value](Json& manifest) {
                manifest["outputs"][0]["size_bytes"] = value;
                manifest["blocks"][0]["device_offset"] = value;
            });
            const ManifestFile read = ReadManifest(File("out.json"));
            EXPECT_EQ(read.files[0].size, number) << value;
            EXPECT_EQ(read.blocks[0].area.offset, number) << value;
        }
    }
    const auto size = [this](const std::string& value) {
        const std::string before = ReadFile(File("out.json"));
        Forge([](Json& manifest) { manifest["outputs"][0]["size_bytes"] = "@"; });
        std::string text = ReadFile(File("out.json"));
        text.replace(text.find("\"@\""), 3, value);
        const std::string refusal = Refusal(text);
        std::ofstream(File("out.json"), std::ios::binary) << before;
        return refusal;
    };
    EXPECT_EQ(size("7"), "taken");
    EXPECT_EQ(size("\"7\""), "taken");
    for (const char* const value : {"-7",
                                    "-0",
                                    "7.0",
                                    "7e0",
                                    "9007199254740993.0",
                                    "18446744073709551616",
                                    "9223372036854775808",
                                    "1e400",
                                    "\"9223372036854775808\"",
                                    "\"18446744073709551617\"",
                                    "\"-7\"",
                                    "\"+7\"",
                                    "\" 7\"",
                                    "\"7 \"",
                                    "\"7.0\"",
                                    "\"0x7\"",
                                    R"("7\u0000")",
                                    "\"\"",
                                    "[7]",
                                    "{\"7\": 7}",
                                    "true",
                                    "null"}) {
        EXPECT_NE(size(value), "taken") << value;
    }
}

TEST_F(HostileManifests, HaveMembersOfTheirTypes) {
    MakeExport(Container::Matroska);
    const std::vector<Json> values = {nullptr, -1, 1e300, "text", Json::array(), Json{{"a", 1}}};
    // Nothing of another type is taken, or ends the program.
    Forge([](Json& manifest) { manifest["blocks"] = Json::array({manifest["blocks"][0]}); });
    const Json manifest = Manifest();
    for (const auto& [key, old] : manifest.items()) {
        for (const Json& value : values) {
            RefusalOf([&key = key, &value](Json& forged) { forged[key] = value; });
        }
        RefusalOf([&key = key](Json& forged) { forged.erase(key); });
        if (old.is_array() && !old.empty() && old[0].is_object()) {
            for (const auto& [inner, unused] : old[0].items()) {
                for (const Json& value : values) {
                    RefusalOf([&key = key, &inner = inner, &value](Json& forged) {
                        forged[key][0][inner] = value;
                    });
                }
            }
        }
    }
    const auto with = [this](const char* list, const char* key, const Json& value) {
        return RefusalOf([&](Json& forged) { forged[list][0][key] = value; });
    };
    EXPECT_EQ(with("outputs", "size_bytes", -1), "'size_bytes' is no number that it can be");
    EXPECT_EQ(with("outputs", "size_bytes", 18446744073709551615u),
              "'size_bytes' is no number that it can be");
    EXPECT_EQ(with("outputs", "sha256", "abc"), "'sha256' is no digest");
    EXPECT_EQ(with("outputs", "sha256", std::string(64, 'A')), "'sha256' is no digest");
    EXPECT_EQ(with("tracks", "channel", 32), "'channel' is no number that it can be");
    EXPECT_EQ(with("tracks", "output", 1), "a track lies in none of its outputs");
    EXPECT_EQ(with("tracks", "media", "smell"), "'media' is neither video nor audio");
    EXPECT_EQ(with("blocks", "block", 4294967296), "'block' is no number that it can be");
    EXPECT_EQ(with("blocks", "unreadable_bytes", 4294967296),
              "'unreadable_bytes' is no number that it can be");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["blocks"] = 1; }), "'blocks' is no list that it can be");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["blocks"] = {1}; }), "'blocks' is no list that it can be");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["blocks"] = Json(65537, Json::object()); }),
              "'blocks' is no list that it can be");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["channels"] = {32}; }),
              "'channels' has what is no channel");
    for (const Json& skew : {Json(4294967296), Json(-4294967296), Json(18446744073709551615u),
                             Json(std::numeric_limits<int64_t>::min()), Json(1.0), Json("1")}) {
        EXPECT_EQ(RefusalOf([&skew](Json& forged) { forged["skew_seconds"] = skew; }),
                  "'skew_seconds' is no number that it can be");
    }
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["skew_seconds"] = -4294967295; }), "taken");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["command"] = "list"; }),
              "'command' is neither export nor extract");
    EXPECT_EQ(RefusalOf([](Json& forged) { forged["container"] = "avi"; }),
              "'container' is none that is known");
}

} // namespace

// Exports from the disk to the files.

#include "media/exporter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "digest.h"
#include "media/cameras.h"
#include "media/container_file.h"
#include "media/error.h"
#include "media/verify.h"
#include "recordings/error.h"
#include "recordings/recordings_fixture.h"
#include "sample_recorder/indexed_ring.h"
#include "sample_recorder/recorder.h"
#include "support/files.h"
#include "survey.h"

namespace {

namespace fs = std::filesystem;
using namespace media;
using namespace media_test;
using namespace std::chrono_literals;
using test_support::ReadFile;
using Json = nlohmann::json;

constexpr uint32_t kStart = 1795183200; // 2026-11-20 14:00:00 UTC
constexpr int64_t kSecond = 1000000;

/// A camera with a key frame a second and four pictures between, and audio or not.
struct Camera {
    uint32_t channel = 0;
    uint32_t from = 0; ///< seconds after the start
    uint32_t to = 0;
    bool audio = false;
    Bytes sets = kH264Sets;
};

/// Blocks of 64 KiB, of which the cameras fill one in a few seconds.
class Exports : public test_support::RecordingsFixture {
protected:
    Exports() { QuietContainers(); }

    void SetUp() override {
        sample_recorder::Format format;
        format.blockCount = 32;
        MakeDisk(format);
        m_settings.vehicleNum = "4711";
        m_settings.vehicleId = "bus";
    }

    void Write(sample_recorder::Recorder& recorder, const OwnedFrame& owned) {
        sample_recorder::Frame frame;
        frame.pts = owned.frame.time;
        frame.type = owned.frame.type;
        frame.channel = owned.frame.channel;
        frame.payload = owned.payload;
        recorder.Write(frame);
        m_bytes[{frame.channel, frame.type == recordings::kAudioFrame}] += frame.payload.size();
    }

    void Record(const std::vector<Camera>& cameras, bool close = true, uint32_t events = 0) {
        for (const Camera& camera : cameras) {
            m_settings.channels |= 1u << camera.channel;
            m_settings.properties.at(camera.channel).AType = camera.audio ? 1 : 0;
            m_settings.properties.at(camera.channel).Sample = 8000;
        }
        sample_recorder::Recorder recorder(Image(), m_settings);
        for (uint32_t second = 0; second < 60; ++second) {
            for (uint32_t fifth = 0; fifth < 5; ++fifth) {
                const int64_t time = (kStart + second) * kSecond + fifth * kSecond / 5;
                for (const Camera& camera : cameras) {
                    if (second < camera.from || second >= camera.to) {
                        continue;
                    }
                    Write(recorder, fifth == 0 ? KeyFrame(camera.channel, time, 3000 + second, camera.sets)
                                               : Picture(camera.channel, time, 500));
                    if (camera.audio) {
                        Write(recorder, Sound(camera.channel, time, 1600));
                    }
                }
                if (events != 0) {
                    recorder.WriteEvent(time, 1, 0);
                    --events;
                }
            }
        }
        if (close) {
            recorder.PowerOff();
        } else {
            recorder.CutPower();
        }
    }

    static ExportRequest Request(const std::string& name, Container container) {
        ExportRequest request;
        request.name = name;
        request.container = container;
        request.made = "2026-11-22T08:00:00Z";
        request.wording.timestamp = [](int64_t time) { return "t" + std::to_string(time); };
        request.wording.utcTimestamp = [](int64_t) { return "2026-11-20T14:00:00.000000Z"; };
        request.wording.readableTime = request.wording.timestamp;
        request.wording.readableSecond = request.wording.timestamp;
        request.wording.printable = [](const std::string& text) { return text; };
        request.clockText = false;
        return request;
    }
    ExportRequest Request(Container container) const { return Request(File("out"), container); }

    std::optional<ExportResult> Run(const ExportRequest& request, const recordings::Watch& watch = {}) {
        const recordings::Disk& disk = Open();
        const recordings::BlockList blocks = recordings::BlockList::Read(disk);
        const int source = open(Image().Path().c_str(), O_RDONLY | O_CLOEXEC);
        const SourceIdentity identity(source);
        m_lines.clear();
        const auto problems = [this](const recordings::Problem& problem) {
            m_lines.push_back(test_support::Brief(problem));
        };
        try {
            auto result = Export(disk, blocks, identity, request, problems, watch);
            close(source);
            if (result && !result->manifest.empty() && !request.provenance.hashSource) {
                EXPECT_EQ(Complaints(disk, blocks, result->manifest, request.wording),
                          std::vector<std::string>());
            }
            return result;
        } catch (...) {
            close(source);
            throw;
        }
    }

    /// What verifying says of what the files hold, but for what is good.
    static std::vector<std::string> Complaints(const recordings::Disk& disk,
                                               const recordings::BlockList& blocks, const std::string& path,
                                               const Wording& wording) {
        const ManifestFile manifest = ReadManifest(path);
        VerifyRequest request{manifest};
        request.wording = &wording;
        request.disk = &disk;
        request.blocks = &blocks;
        // The manifests have time stamps as the recorder's clock showed them.
        request.timeOf = [&manifest](const std::string& text) {
            return std::optional<int64_t>(std::stoll(text.substr(1)) - manifest.skewSeconds * kSecond);
        };
        std::vector<std::string> lines;
        Verify(request, [&lines](const Check& check) {
            if (check.subject >= Check::Subject::Frames && check.result != Check::Result::Good) {
                lines.push_back(check.text);
            }
        });
        return lines;
    }

    Json Manifest() const { return Json::parse(ReadFile(File("out.json"))); }

    /// The names beside the disk's.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(File("out")).parent_path())) {
            if (entry.path().filename() != fs::path(Image0()).filename()) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Image0() const { return File("disk0"); }

    std::string StreamOf(const std::string& name) const { return ReadFile(File(name)); }

    sample_recorder::RecorderSettings m_settings;
    std::map<TrackKey, uint64_t> m_bytes; ///< of payload, as recorded
    std::vector<std::string> m_lines;
};

TEST_F(Exports, GiveElementaryStreamsByteForByte) {
    Record({{0, 0, 60, false}, {3, 0, 60, true}});
    const auto result = Run(Request(Container::Raw));
    ASSERT_TRUE(result);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"out-ch0.h264", "out-ch3.alaw", "out-ch3.h264", "out.json"}));
    ASSERT_EQ(result->tracks.size(), 3u);
    EXPECT_EQ(fs::file_size(File("out-ch0.h264")), (m_bytes[{0, false}]));
    EXPECT_EQ(fs::file_size(File("out-ch3.alaw")), (m_bytes[{3, true}]));
    EXPECT_EQ(result->tracks[0].frames, 300u);
    EXPECT_EQ(result->tracks[0].keyFrames, 60u);
    EXPECT_EQ(result->tracks[0].bytes, (m_bytes[{0, false}]));
    EXPECT_EQ(result->tracks[0].first, kStart * kSecond);
    EXPECT_EQ(result->tracks[0].last, (kStart + 59) * kSecond + 800000);
    for (const Exported& output : result->outputs) {
        Digest digest;
        const std::string bytes = ReadFile(output.path);
        digest.Add(bytes.data(), bytes.size());
        EXPECT_EQ(output.sha256, digest.Text());
        EXPECT_EQ(output.size, bytes.size());
    }
    EXPECT_TRUE(result->problems.empty());
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(Exports, GiveContainersThatPlay) {
    Record({{0, 0, 60, true}, {3, 0, 60, false, kH265Sets}});
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        const ContainerFile file = ContainerFile::Read(File("out"));
        const bool matroska = container == Container::Matroska;
        ASSERT_EQ(file.streams.size(), matroska ? 3u : 2u);
        EXPECT_EQ(file.streams[0].codec, "h264");
        EXPECT_EQ(file.streams[matroska ? 2 : 1].codec, "hevc");
        EXPECT_EQ(file.packets.size(), matroska ? 900u : 600u);
        EXPECT_EQ(result->leftOut.size(), matroska ? 0u : 1u);
        if (!matroska) {
            EXPECT_EQ(result->leftOut[0].frames, 300u);
            EXPECT_EQ(result->leftOut[0].reason, LeftOutReason::NotForContainer);
        }
    }
}

TEST_F(Exports, AreTheSameEachTime) {
    Record({{0, 0, 60, true}});
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        Run(request);
        const std::string first = ReadFile(File("out"));
        const std::string manifest = ReadFile(File("out.json"));
        Run(request);
        EXPECT_TRUE(ReadFile(File("out")) == first);
        EXPECT_EQ(ReadFile(File("out.json")), manifest);
        request.name = File("other name");
        Run(request);
        EXPECT_TRUE(ReadFile(File("other name")) == first);
    }
}

TEST_F(Exports, KnowTracksThatBeginLate) {
    Record({{0, 0, 60, false}, {1, 40, 60, true}});
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->leftOut.empty());
    ASSERT_EQ(result->tracks.size(), 3u);
    EXPECT_EQ(result->tracks[1].channel, 1u);
    EXPECT_EQ(result->tracks[1].frames, 100u);
    EXPECT_EQ(result->tracks[2].frames, 100u);
}

TEST_F(Exports, TryLaterKeyFramesOfACamera) {
    Record({{0, 0, 60, false}, {1, 0, 60, false}});
    // The first key frame's sequence parameter set has lost its identifier's value, so that it says nothing.
    recordings::Frame first;
    {
        const recordings::Disk& disk = Open();
        const recordings::BlockList blocks = recordings::BlockList::Read(disk);
        recordings::RangeFrames frames(disk, blocks, {}, [](const recordings::Problem&) {});
        ASSERT_TRUE(frames.Next(first));
    }
    const uint8_t gone = 0x60; // a unit of no known type
    Image().Write(Image().FrameOffset(first.block, first.offset) + 24 + 4, &gone, 1);
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->leftOut.empty());
    ASSERT_EQ(result->tracks.size(), 2u);
    EXPECT_EQ(result->tracks[0].Codec(), "h264");
    EXPECT_EQ(result->tracks[0].frames, 300u);
}

TEST_F(Exports, LookForLaterKeyFramesOfAllCamerasAtOnce) {
    // Eight cameras with fewer key frames than are tried, so that all of the range is looked at.
    std::vector<Camera> cameras;
    for (uint32_t channel = 0; channel < 8; ++channel) {
        cameras.push_back({channel, 0, 20, false, {0, 0, 0, 1, 0x09}});
    }
    Record(cameras);
    uint64_t recorded = 0;
    for (const auto& [key, bytes] : m_bytes) {
        recorded += bytes;
    }
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->leftOut.size(), 8u);
    // Survey, first key frames, later key frames, and the frames that are counted.
    EXPECT_LT(Worn().BytesAsked(), 6 * recorded);
}

TEST_F(Exports, SayWhatAContainerCannotHold) {
    Record({{0, 0, 10, false, {0, 0, 0, 1, 0x09}}, {1, 0, 10, false, {0, 0, 0, 1, 0x09}}});
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->outputs.empty());
    ASSERT_EQ(result->leftOut.size(), 2u);
    EXPECT_EQ(result->leftOut[0].reason, LeftOutReason::EncodingUnknown);
    EXPECT_EQ(result->leftOut[0].description, "its encoding is not known");
    EXPECT_EQ(Files(), std::vector<std::string>());
}

TEST_F(Exports, MakeNothingOfNothing) {
    Record({{0, 0, 10, false}});
    for (const Container container : {Container::Raw, Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.range = {kStart + 1000, kStart + 2000};
        EXPECT_FALSE(Run(request));
        EXPECT_EQ(Files(), std::vector<std::string>());
    }
}

TEST_F(Exports, EndWhenToldToAndLeaveNothing) {
    Record({{0, 0, 60, true}});
    for (const Container container : {Container::Raw, Container::Matroska, Container::Mp4}) {
        int most = 0;
        Run(Request(container), [&most](const recordings::Progress&) { return ++most > 0; });
        ASSERT_GT(most, 3);
        for (const std::string& name : Files()) {
            fs::remove(File(name));
        }
        for (int last = 0; last < most; ++last) {
            int asked = 0;
            const auto begin = std::chrono::steady_clock::now();
            try {
                Run(Request(container), [&](const recordings::Progress&) { return asked++ < last; });
                ADD_FAILURE() << last << " of " << most;
            } catch (const recordings::Error& error) {
                EXPECT_EQ(error.Kind(), recordings::ErrorKind::Cancelled);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s)
                << "at once, but for what else the machine does";
            EXPECT_EQ(Files(), std::vector<std::string>()) << last;
        }
    }
}

TEST_F(Exports, TellOfAllThatIsThere) {
    m_settings.vehicleNum = "47\xFF";
    Record({{0, 0, 20, false}, {2, 0, 60, true}}, false, 2);
    ExportRequest request = Request(Container::Matroska);
    request.channels = {0x4};
    request.range = {kStart, kStart + 29};
    request.toGiven = true;
    request.skewSeconds = -5;
    request.zone = "Europe/Berlin";
    const auto result = Run(request);
    ASSERT_TRUE(result);
    const Json manifest = Manifest();
    EXPECT_EQ(manifest["schema_version"], 1);
    EXPECT_EQ(manifest["made"], "2026-11-22T08:00:00Z");
    EXPECT_EQ(manifest["partition"], Image().Path());
    EXPECT_EQ(manifest["device_size_bytes"], fs::file_size(Image().Path()));
    EXPECT_EQ(manifest["vehicle_number"], "47\xEF\xBF\xBD"); // what is no text is replaced
    EXPECT_EQ(manifest["vehicle_id"], "bus");
    EXPECT_EQ(manifest["skew_seconds"], -5);
    EXPECT_EQ(manifest["zone"], "Europe/Berlin");
    EXPECT_EQ(manifest["from"], nullptr);
    EXPECT_EQ(manifest["to"], "t" + std::to_string((kStart + 29) * kSecond));
    EXPECT_EQ(manifest["start"], "t" + std::to_string(kStart * kSecond));
    EXPECT_EQ(manifest["end"], "t" + std::to_string((kStart + 29) * kSecond + 800000));
    EXPECT_EQ(manifest["container"], "matroska");
    ASSERT_EQ(manifest["outputs"].size(), 1u);
    EXPECT_EQ(manifest["outputs"][0]["file"], "out");
    EXPECT_EQ(manifest["outputs"][0]["sha256"], result->outputs[0].sha256);
    ASSERT_EQ(manifest["tracks"].size(), 2u);
    EXPECT_EQ(manifest["tracks"][0]["frame_count"], 150);
    EXPECT_EQ(manifest["tracks"][0]["key_frame_count"], 30);
    EXPECT_EQ(manifest["tracks"][1]["media"], "audio");
    EXPECT_EQ(manifest["tracks"][1]["codec"], "pcm_alaw");
    EXPECT_EQ(manifest["tracks"][1]["sample_rate"], 8000);
    EXPECT_EQ(manifest["events"].size(), 2u);
    EXPECT_EQ(manifest["events"][0]["event_types"], 1);
    EXPECT_EQ(manifest["event_without_chapter_count"], 0);
    EXPECT_FALSE(manifest["blocks"].empty());
    for (const Json& record : manifest["blocks"][0]["records"]) {
        EXPECT_EQ(record["channel"], 2);
    }
    EXPECT_EQ(manifest["losses"], Json::array());
    EXPECT_EQ(manifest["left_out"], Json::array());
}

/// The SHA-256 of an area of the disk.
std::string HashOf(const std::string& path, size_t offset, size_t size) {
    Digest digest;
    digest.Add(ReadFile(path).substr(offset, size).data(), size);
    return digest.Text();
}

TEST_F(Exports, TellWhatTheyWereMadeFromAndBy) {
    Record({{0, 0, 60, true}});
    ExportRequest request = Request(Container::Matroska);
    request.range = {kStart + 20, kStart + 29};
    request.provenance.program = "program 1";
    request.provenance.arguments = {"export", "-o", "out"};
    request.provenance.caseName = "A 7";
    request.provenance.note = "a \"note\"";
    request.provenance.sourcePath = "/images/disk";
    request.provenance.device = {"", "S1"};
    request.provenance.clockCheck = {"2026-11-20T14:00:05Z", "2026-11-20T13:59:58Z"};
    ASSERT_TRUE(Run(request));
    const Json manifest = Manifest();
    EXPECT_EQ(manifest["program"], "program 1");
    EXPECT_EQ(manifest["arguments"], (Json{"export", "-o", "out"}));
    EXPECT_EQ(manifest["case"], "A 7");
    EXPECT_EQ(manifest["operator"], nullptr);
    EXPECT_EQ(manifest["note"], "a \"note\"");
    EXPECT_EQ(manifest["source"], (Json{{"path", "/images/disk"},
                                        {"block_device", false},
                                        {"model", nullptr},
                                        {"serial", "S1"},
                                        {"partition_number", nullptr},
                                        {"partition_offset", nullptr},
                                        {"digest", nullptr}}));
    EXPECT_EQ(manifest["clock_check"],
              (Json{{"recorder_time", "2026-11-20T14:00:05Z"}, {"true_time", "2026-11-20T13:59:58Z"}}));
    EXPECT_EQ(manifest["recorder_from"], kStart + 20);
    EXPECT_EQ(manifest["recorder_to"], kStart + 29);
    EXPECT_EQ(manifest["locked_channels"], Json::array());
    EXPECT_EQ(manifest["partition_head"]["size_bytes"], 200);
    EXPECT_EQ(manifest["partition_head"]["sha256"], HashOf(Image().Path(), 0, 200));
}

TEST_F(Exports, HashTheBlocksThatTheyUse) {
    Record({{0, 0, 60, true}});
    ExportRequest request = Request(Container::Matroska);
    request.range = {kStart + 20, kStart + 29};
    const auto result = Run(request);
    ASSERT_TRUE(result);
    const Json blocks = Manifest()["blocks"];
    ASSERT_GT(blocks.size(), 1u);
    ASSERT_LT(blocks.size(), 8u);
    for (const Json& block : blocks) {
        const auto number = block["block"].get<uint32_t>();
        EXPECT_EQ(block["device_offset"], Image().HeadOffset(number));
        EXPECT_EQ(block["size_bytes"], 0x10000);
        EXPECT_EQ(block["unreadable_bytes"], 0);
        EXPECT_EQ(block["sha256"], HashOf(Image().Path(), Image().HeadOffset(number), 0x10000)) << number;
    }
    EXPECT_EQ(result->blockDigests.size(), blocks.size());
}

TEST_F(Exports, HashTheWholeSourceWhenAskedTo) {
    Record({{0, 0, 10, false}});
    ExportRequest request = Request(Container::Raw);
    request.provenance.hashSource = [this] {
        EXPECT_FALSE(fs::exists(File("out.json"))); // not after the names are given
        return AreaDigest{0, 5, "abc", 3};
    };
    const auto result = Run(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(Manifest()["source"]["digest"],
              (Json{{"device_offset", 0}, {"size_bytes", 5}, {"sha256", "abc"}, {"unreadable_bytes", 3}}));
    request.replace = true;
    request.provenance.hashSource = []() -> AreaDigest {
        throw recordings::Error(recordings::ErrorKind::Cancelled, "ended");
    };
    const std::string before = ReadFile(File("out.json"));
    EXPECT_THROW(Run(request), recordings::Error);
    EXPECT_EQ(ReadFile(File("out.json")), before);
}

/// Exports with a key: the numbers 0 to 31.
class SignedExports : public Exports {
protected:
    SignedExports() {
        std::ofstream(File("key")) << "-----BEGIN PRIVATE KEY-----\n"
                                      "MC4CAQAwBQYDK2VwBCIEIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n"
                                      "-----END PRIVATE KEY-----\n";
        m_key.emplace(File("key"));
        fs::remove(File("key"));
    }

    bool SignatureFits() const {
        std::ofstream(File("public")) << m_key->PublicKey();
        const PublicKey key(File("public"));
        fs::remove(File("public"));
        return key.Fits(ReadFile(File("out.json")), ReadFile(File("out.json.sig")));
    }

    std::optional<SigningKey> m_key;
};

TEST_F(SignedExports, HaveASignatureBesideTheManifest) {
    Record({{0, 0, 60, true}});
    for (const Container container : {Container::Raw, Container::Matroska}) {
        ExportRequest request = Request(container);
        request.key = &*m_key;
        request.replace = true;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->signature, File("out.json.sig"));
        EXPECT_EQ(ReadFile(File("out.json.sig")).size(), kSignatureBytes);
        EXPECT_TRUE(SignatureFits());
        // It tells of the manifest, and is no output that the manifest tells of.
        const Json manifest = Manifest();
        for (const Json& output : manifest["outputs"]) {
            EXPECT_EQ(output["file"].get<std::string>().find(".sig"), std::string::npos);
        }
    }
}

TEST_F(SignedExports, AreRefusedWhereTheSignatureHasNoPlace) {
    Record({{0, 0, 10, false}});
    fs::create_directory(File("out.json.sig"));
    ExportRequest request = Request(Container::Matroska);
    request.key = &*m_key;
    request.replace = true;
    int asked = 0;
    try {
        Run(request, [&asked](const recordings::Progress&) { return ++asked > 0; });
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::OutputIsNoFile);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.json.sig"});
}

TEST_F(SignedExports, AreNotReplacedByUnsignedOnes) {
    Record({{0, 0, 10, false}});
    ExportRequest request = Request(Container::Matroska);
    request.key = &*m_key;
    ASSERT_TRUE(Run(request));
    request.key = nullptr;
    for (const bool replace : {false, true}) {
        request.replace = replace;
        request.name = File("out");
        try {
            fs::rename(File("out"), File("away"));
            fs::rename(File("out.json"), File("away.json"));
            Run(request);
            ADD_FAILURE();
        } catch (const Error& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::StaleSignature);
        }
        fs::rename(File("away"), File("out"));
        fs::rename(File("away.json"), File("out.json"));
    }
    EXPECT_TRUE(SignatureFits());
}

TEST_F(Exports, NameWhatIsLost) {
    Record({{0, 0, 60, false}});
    const std::vector<uint8_t> zeros(2000);
    Image().Write(Image().FrameOffset(2, 10000), zeros.data(), zeros.size());
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_FALSE(m_lines.empty());
    const Json losses = Manifest()["losses"];
    ASSERT_FALSE(losses.empty());
    EXPECT_EQ(losses[0]["problem"], "bytes_damaged");
    EXPECT_EQ(losses[0]["block"], 2);
    EXPECT_GE(losses[0]["bytes"], 2000);
    EXPECT_NE(losses[0]["text"].get<std::string>().find("block 2"), std::string::npos);
    EXPECT_EQ(result->problems.size(), losses.size() + Manifest()["notes"].size());
}

TEST_F(Exports, ShowSoManyEventsAsChapters) {
    // As many as chapters, and some more.
    sample_recorder::Format format;
    format.blockCount = 8;
    format.blockSize = 0x100000;
    MakeDisk(format);
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (uint32_t i = 0; i < kMostChapters + 7; ++i) {
        const int64_t time = (kStart + i / 10) * kSecond + i % 10 * 100000;
        if (i % 10 == 0) {
            Write(recorder, KeyFrame(0, time, 300));
        }
        recorder.WriteEvent(time + 1, 2, 0);
    }
    recorder.PowerOff();
    const auto result = Run(Request(File("out"), Container::Matroska));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->events.size(), kMostChapters + 7);
    EXPECT_EQ(result->eventsWithoutChapter, 7u);
    EXPECT_EQ(Manifest()["event_without_chapter_count"], 7);
    EXPECT_EQ(ContainerFile::Read(File("out")).chapters.size(), kMostChapters);
}

TEST_F(Exports, MapWhereTheClockWasSet) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    const auto journey = [&](int64_t from, int64_t to) {
        for (int64_t second = from; second < to; ++second) {
            Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
        }
        recorder.WriteEvent((kStart + from + 2) * kSecond, 1, 0);
        recorder.PowerOff();
    };
    journey(7190, 7200);
    journey(3600, 3610); // an hour behind
    journey(7210, 7220); // and right again
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        const ContainerFile file = ContainerFile::Read(File("out"));
        ASSERT_EQ(file.packets.size(), 30u);
        for (size_t i = 0; i < 30; ++i) {
            EXPECT_EQ(file.packets[i].micros, static_cast<int64_t>(i) * kSecond);
        }
        ASSERT_GE(file.chapters.size(), 3u); // in MP4, the first one is the file's beginning
        EXPECT_EQ(std::prev(file.chapters.end(), 3)->start, 2 * kSecond);
        EXPECT_EQ(std::prev(file.chapters.end(), 2)->start, 12 * kSecond);
        EXPECT_EQ(file.chapters.back().start, 22 * kSecond);
        const Json segments = Manifest()["segments"];
        ASSERT_EQ(segments.size(), 3u);
        const auto time = [](int64_t second) { return "t" + std::to_string((kStart + second) * kSecond); };
        EXPECT_EQ(segments[0], (Json{{"output", 0}, {"position_seconds", 0.0}, {"time", time(7190)}}));
        EXPECT_EQ(segments[1], (Json{{"output", 0}, {"position_seconds", 10.0}, {"time", time(3600)}}));
        EXPECT_EQ(segments[2], (Json{{"output", 0}, {"position_seconds", 20.0}, {"time", time(7210)}}));
        EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), "clock_jumps note block 1 channel 0"), 1);
        EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), "clock_jumps note block 2 channel 0"), 1);
    }
}

TEST_F(Exports, KeepTheTimeOfEventsBeforeTheFirstFrame) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    recorder.WriteEvent(kStart * kSecond, 1, 0);
    for (int64_t second = 5; second < 15; ++second) {
        Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
    }
    recorder.WriteEvent((kStart + 14) * kSecond, 2, 0);
    recorder.PowerOff();
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        ASSERT_TRUE(Run(request));
        const ContainerFile file = ContainerFile::Read(File("out"));
        ASSERT_EQ(file.chapters.size(), 2u);
        EXPECT_EQ(file.chapters[0].start, 0);
        EXPECT_EQ(file.chapters[1].start, 14 * kSecond);
        ASSERT_EQ(file.packets.size(), 10u);
        EXPECT_EQ(file.packets[0].micros, 5 * kSecond);
    }
}

// A damaged time of an event must not move everything by years.
TEST_F(Exports, StartWithTheirFramesWhereAnEventIsOld) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    recorder.WriteEvent((kStart - 2 * 86400) * kSecond, 1, 0);
    for (int64_t second = 5; second < 15; ++second) {
        Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
    }
    recorder.PowerOff();
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        ASSERT_TRUE(Run(request));
        const ContainerFile file = ContainerFile::Read(File("out"));
        ASSERT_EQ(file.packets.size(), 10u);
        EXPECT_EQ(file.packets[0].micros, 0);
        EXPECT_EQ(file.packets[9].micros, 9 * kSecond);
    }
}

TEST_F(Exports, GiveAnotherEncodingAFileOfItsOwn) {
    // Between the journeys, camera 0 and its sound are replaced; camera 1 stays.
    m_settings.channels = 3;
    sample_recorder::Recorder recorder(Image(), m_settings);
    const auto journey = [&](const Bytes& sets, uint8_t audioCode, uint32_t sampleRate, int64_t from) {
        for (int64_t second = from; second < from + 5; ++second) {
            Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300, sets));
            Write(recorder, KeyFrame(1, (kStart + second) * kSecond, 200));
            Write(recorder, Sound(0, (kStart + second) * kSecond, 160));
        }
        Image().Change<BlockHead_t>(Image().HeadOffset(*recorder.CurrentBlock()), [&](BlockHead_t& head) {
            head.prop[0].AType = audioCode;
            head.prop[0].Sample = sampleRate;
        });
        recorder.PowerOff();
    };
    journey(kH264Sets, 1, 8000, 0);
    journey(kLargerH264Sets, 1, 16000, 1000);
    journey(kH265Sets, 2, 8000, 2000);
    journey(kH264Sets, 1, 8000, 3000); // the first camera comes back
    const std::string changes = "encoding_changes note block ";
    const auto raw = Run(Request(Container::Raw));
    ASSERT_TRUE(raw);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"out-ch0-2.alaw", "out-ch0-2.h264", "out-ch0-3.alaw",
                                        "out-ch0-3.h264", "out-ch0.alaw", "out-ch0.h264", "out-ch0.h265",
                                        "out-ch0.mulaw", "out-ch1.h264", "out.json"}));
    EXPECT_EQ(fs::file_size(File("out-ch0-2.h264")), 5 * (kLargerH264Sets.size() + 3 + 300));
    for (const char* const name : {"out-ch0.h264", "out-ch0-3.h264"}) {
        EXPECT_EQ(fs::file_size(File(name)), 5 * (kH264Sets.size() + 3 + 300));
    }
    EXPECT_EQ(fs::file_size(File("out-ch0.alaw")), 5u * 160);
    EXPECT_EQ(fs::file_size(File("out-ch1.h264")), 20 * (kH264Sets.size() + 3 + 200));
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), changes + "1 channel 0"), 2); // video and audio
    for (const std::string& name : Files()) {
        fs::remove(File(name));
    }

    const auto made = Run(Request(Container::Matroska));
    ASSERT_TRUE(made);
    EXPECT_EQ(Files(), (std::vector<std::string>{"out", "out-2", "out-3", "out-4", "out.json"}));
    EXPECT_TRUE(made->leftOut.empty());
    const ContainerFile first = ContainerFile::Read(File("out"));
    ASSERT_EQ(first.streams.size(), 3u);
    EXPECT_EQ(first.packets.size(), 5u + 20 + 5);
    const ContainerFile second = ContainerFile::Read(File("out-2"));
    ASSERT_EQ(second.streams.size(), 2u);
    EXPECT_EQ(second.streams[0].width, 128);
    EXPECT_EQ(second.streams[1].sampleRate, 16000);
    EXPECT_EQ(second.packets.size(), 10u);
    EXPECT_EQ(second.packets[0].micros, 0);
    const ContainerFile third = ContainerFile::Read(File("out-3"));
    ASSERT_EQ(third.streams.size(), 2u);
    EXPECT_EQ(third.streams[0].codec, "hevc");
    EXPECT_EQ(third.streams[1].codec, "pcm_mulaw");
    EXPECT_EQ(ContainerFile::Read(File("out-4")).streams.at(0).width, 64);
    const Json manifest = Manifest();
    ASSERT_EQ(manifest["outputs"].size(), 4u);
    EXPECT_EQ(manifest["outputs"][1]["file"], "out-2");
    ASSERT_EQ(manifest["tracks"].size(), 9u);
    for (const Json& track : manifest["tracks"]) {
        if (track["output"] == 1) {
            EXPECT_EQ(track["frame_count"], 5);
            EXPECT_EQ(track["start"], "t" + std::to_string((kStart + 1000) * kSecond));
        }
    }
    EXPECT_EQ(manifest["segments"][1]["output"], 1);
    EXPECT_EQ(manifest["segments"][1]["time"], "t" + std::to_string((kStart + 1000) * kSecond));
}

TEST_F(Exports, NameTimesThatCollide) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t i = 0; i < 20; ++i) {
        const int64_t time = kStart * kSecond + i * 200000 - (i == 7 ? 200000 : 0);
        Write(recorder, i % 5 == 0 ? KeyFrame(0, time, 300) : Picture(0, time, 100));
    }
    recorder.PowerOff();
    for (const Container container : {Container::Raw, Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->tracks.at(0).frames, 20u);
        EXPECT_FALSE(m_lines.empty());
    }
}

TEST_F(Exports, OfLaterYearsThanSignedSecondsHold) {
    m_settings.channels = 1;
    constexpr int64_t kLater = 0x90000000; // in 2046
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t second = 0; second < 10; ++second) {
        Write(recorder, KeyFrame(0, (kLater + second) * kSecond, 300));
    }
    recorder.PowerOff();
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        request.range = {static_cast<uint32_t>(kLater), static_cast<uint32_t>(kLater + 5)};
        request.wording.utcTimestamp = [](int64_t) { return "2046-07-19T03:45:20.000000Z"; };
        ASSERT_TRUE(Run(request));
        ContainerFile file = ContainerFile::Read(File("out"));
        ASSERT_EQ(file.packets.size(), 6u);
        EXPECT_EQ(file.packets[5].micros, 5 * kSecond);
        // MP4 counts the seconds of this in 32 bits, up to 2040.
        EXPECT_EQ(file.tags[container == Container::Mp4 ? "date" : "creation_time"],
                  "2046-07-19T03:45:20.000000Z");
        EXPECT_EQ(file.tags.count("creation_time"), container == Container::Mp4 ? 0u : 1u);
        EXPECT_TRUE(m_lines.empty());
    }
}

TEST_F(Exports, NameGapsOfEachTrack) {
    m_settings.channels = 1;
    m_settings.properties[0].AType = 1;
    m_settings.properties[0].Sample = 8000;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t second = 0; second < 60; ++second) {
        if (second < 20 || second >= 40) {
            Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
        }
        Write(recorder, Sound(0, (kStart + second) * kSecond, 160));
    }
    recorder.PowerOff();
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->gaps.size(), 1u);
    EXPECT_TRUE(result->gaps[0].video);
    EXPECT_EQ(result->gaps[0].before, (kStart + 19) * kSecond);
    EXPECT_EQ(result->gaps[0].after, (kStart + 40) * kSecond);
    EXPECT_EQ(Manifest()["gaps"][0]["media"], "video");
}

TEST_F(Exports, OfARangeThatIsWhollyLostMakeNoFileOfOtherFrames) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    std::map<int64_t, std::pair<uint32_t, uint32_t>> places; // block and offset, by time
    uint32_t offset = 0;
    uint32_t block = 0;
    for (int64_t i = 0; i < 300; ++i) {
        const OwnedFrame frame = i % 5 == 0 ? KeyFrame(0, kStart * kSecond + i * 200000, 3000)
                                            : Picture(0, kStart * kSecond + i * 200000, 500);
        Write(recorder, frame);
        offset = *recorder.CurrentBlock() == block ? offset : 0;
        block = *recorder.CurrentBlock();
        places[i] = {block, offset};
        offset += 24 + static_cast<uint32_t>(frame.payload.size());
    }
    recorder.PowerOff();
    for (int64_t i = 100; i < 150; ++i) { // seconds 20 to 29
        const std::vector<uint8_t> zeros(i % 5 == 0 ? 24 + 3000 : 24 + 504);
        Image().Write(Image().FrameOffset(places[i].first, places[i].second), zeros.data(), zeros.size());
    }
    for (const Container container : {Container::Raw, Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.range = {kStart + 21, kStart + 28};
        EXPECT_FALSE(Run(request));
        EXPECT_EQ(Files(), std::vector<std::string>());
        EXPECT_FALSE(m_lines.empty());
    }
}

TEST_F(Exports, OfAMinuteOfAFullRingReadHeadsAndLittleElse) {
    sample_recorder::Format format;
    format.blockCount = 4096;
    MakeDisk(format);
    sample_recorder::IndexedRing ring;
    ring.newest = 1000;
    ring.firstTime = kStart;
    ring.secondsPerBlock = 300;
    ring.segmentsPerChannel = 4;
    WriteIndexedRing(Image(), ring);
    for (const Container container : {Container::Raw, Container::Matroska}) {
        // Before everything and after it, nothing but the list of blocks is read: once each, and two for the disk.
        for (const uint32_t from : {kStart - 86400, kStart + 4096 * 300 + 3600}) {
            ExportRequest request = Request(container);
            request.range = {from, from + 59};
            EXPECT_FALSE(Run(request));
            EXPECT_LE(Worn().Reads(), 4096u + 16);
        }
        // Within it, the blocks of that minute and their neighbours are looked at, and no others. What their indexes
        // list is not there.
        ExportRequest request = Request(container);
        request.range = {kStart + 2000 * 300 + 100, kStart + 2000 * 300 + 159};
        EXPECT_FALSE(Run(request));
        EXPECT_LE(Worn().Reads(), 4096u + 2000);
    }
}

TEST_F(Exports, AreRefusedBeforeTheWorkBegins) {
    Record({{0, 0, 10, false}});
    std::ofstream(File("out.json")) << "precious";
    for (const Container container : {Container::Raw, Container::Matroska}) {
        int asked = 0;
        try {
            Run(Request(container), [&asked](const recordings::Progress&) { return ++asked > 0; });
            ADD_FAILURE();
        } catch (const Error& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::OutputExists);
            EXPECT_EQ(error.what(), File("out.json") + ": exists already");
        }
        EXPECT_EQ(asked, 0);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"out.json"});
}

TEST_F(Exports, AreForeseenByIndexesAndHeads) {
    Record({{0, 0, 60, true}, {1, 10, 45, false}});
    const recordings::Disk& disk = Open();
    const recordings::BlockList blocks = recordings::BlockList::Read(disk);
    ASSERT_GT(blocks.All().size(), 8u);
    const Survey survey = MakeSurvey(disk, blocks, {}, {});
    ASSERT_EQ(survey.beginnings.size(), 2u);
    EXPECT_EQ(survey.beginnings[0].channels.bits, 0x1u);
    EXPECT_EQ(survey.beginnings[0].block, 0u);
    EXPECT_EQ(survey.beginnings[1].channels.bits, 0x2u);
    ASSERT_EQ(survey.lastFrames.size(), 3u);
    EXPECT_EQ((survey.lastFrames.at({0, false}).time), (kStart + 59) * kSecond + 800000);
    EXPECT_EQ((survey.lastFrames.at({0, false}).size), 504u);
    EXPECT_EQ((survey.lastFrames.at({0, true}).size), 1600u);
    // The second camera ends in a block of which only the index is looked at first.
    EXPECT_EQ((survey.lastFrames.at({1, false}).time), (kStart + 44) * kSecond + 800000);
    EXPECT_EQ(survey.keyFrames, 95u);
    const auto between = [&](const std::set<TrackKey>& tracks, double leastHead, double mostHead,
                             uint64_t frames) {
        uint64_t bytes = 0;
        for (const TrackKey& key : tracks) {
            bytes += m_bytes[key];
        }
        const auto found = static_cast<double>(survey.BytesOf(tracks));
        const auto count = static_cast<double>(frames);
        EXPECT_GE(found, static_cast<double>(bytes) + leastHead * count);
        EXPECT_LE(found, static_cast<double>(bytes) + mostHead * count);
    };
    between({{0, false}, {0, true}, {1, false}}, 20, 24, 775);
    between({{1, false}}, 20, 24, 175);
    // The share of a channel's video is estimated, from the first block and the last.
    between({{0, false}}, 0, 40, 300);
    EXPECT_EQ(survey.BytesOf({}), 0u);
}

TEST_F(Exports, SayInATextTrackWhenEachSecondWasRecorded) {
    Record({{0, 0, 3, false}, {0, 20, 22, false}});
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        request.clockText = true;
        request.wording.readableSecond = [](int64_t time) { return std::to_string(time / kSecond - kStart); };
        ASSERT_TRUE(Run(request));
        EXPECT_EQ(Manifest()["text_track"], true);
        const ContainerFile file = ContainerFile::Read(File("out"));
        ASSERT_EQ(file.streams.size(), 2u);
        std::vector<std::string> texts;
        for (const ContainerFile::Packet& packet : file.packets) {
            if (packet.stream == 1 && packet.data.size() > 2) { // MP4 has empty texts in pauses
                const std::ptrdiff_t head = container == Container::Mp4 ? 2 : 0; // and their length first
                texts.push_back(std::to_string(packet.micros / kSecond) + ": " +
                                std::string(packet.data.begin() + head, packet.data.end()));
            }
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"0: 0, 4711, channel 0", "1: 1, 4711, channel 0",
                                                   "2: 2, 4711, channel 0", "20: 20, 4711, channel 0",
                                                   "21: 21, 4711, channel 0"}));
        // Without it, the file is as it was.
        request.clockText = false;
        ASSERT_TRUE(Run(request));
        EXPECT_EQ(Manifest()["text_track"], false);
        EXPECT_EQ(ContainerFile::Read(File("out")).streams.size(), 1u);
    }
}

/// Journeys of two seconds, each so many seconds after the one before began.
TEST_F(Exports, GoOnInAnotherFileAfterPausesThatMp4CannotShow) {
    constexpr int64_t kDay = 86400;
    const std::vector<int64_t> pauses = {0, 3, 3600, 10 * kDay, 24 * kDay, 25 * kDay, 60 * kDay};
    m_settings.channels = 3;
    m_settings.properties.at(1).AType = 0;
    sample_recorder::Recorder recorder(Image(), m_settings);
    std::vector<int64_t> starts;
    int64_t start = int64_t{kStart} * kSecond;
    for (const int64_t pause : pauses) {
        start += pause * kSecond;
        starts.push_back(start);
        for (int64_t time = start; time < start + 2 * kSecond; time += kSecond) {
            Write(recorder, KeyFrame(0, time, 1000));
            Write(recorder, KeyFrame(1, time + 1000, 1000));
        }
        recorder.WriteEvent(start + kSecond, 4, 0);
        recorder.PowerOff();
    }
    ExportRequest request = Request(Container::Mp4);
    request.clockText = true;
    const auto result = Run(request);
    ASSERT_TRUE(result);
    // 2^31 milliseconds, what MP4 can show, are 24 days, 20 hours and 31 minutes.
    const std::vector<std::pair<std::string, std::vector<size_t>>> files = {
        {"out", {0, 1, 2, 3, 4}}, {"out-2", {5}}, {"out-3", {6}}};
    ASSERT_EQ(result->outputs.size(), files.size());
    for (const auto& [name, journeys] : files) {
        const ContainerFile file = ContainerFile::Read(File(name));
        ASSERT_EQ(file.streams.size(), 4u); // two cameras, their texts, and the chapters
        const int64_t zero = starts[journeys.front()];
        std::vector<int64_t> expected[2];
        std::vector<int64_t> events;
        for (const size_t journey : journeys) {
            const int64_t place = starts[journey] - zero;
            expected[0].insert(expected[0].end(), {place, place + kSecond});
            expected[1].insert(expected[1].end(), {place + 1000, place + kSecond + 1000});
            events.push_back(place + kSecond);
        }
        std::vector<int64_t> places[2];
        for (const ContainerFile::Packet& packet : file.packets) {
            if (packet.stream < 2) {
                places[packet.stream].push_back(packet.micros);
            }
        }
        EXPECT_EQ(places[0], expected[0]) << name;
        EXPECT_EQ(places[1], expected[1]) << name;
        std::vector<int64_t> chapters;
        for (const ContainerFile::Chapter& chapter : file.chapters) {
            if (chapter.title.rfind("event", 0) == 0) {
                chapters.push_back(chapter.start);
            }
        }
        EXPECT_EQ(chapters, events) << name;
    }
    // Each file follows the clock from its first frame on.
    const Json segments = Manifest()["segments"];
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1],
              Json({{"output", 1}, {"position_seconds", 0.0}, {"time", "t" + std::to_string(starts[5])}}));
    EXPECT_EQ(segments[2],
              Json({{"output", 2}, {"position_seconds", 0.0}, {"time", "t" + std::to_string(starts[6])}}));
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const std::string& line) { return line.rfind("clock_jumps", 0) == 0; }),
              0);
    // Matroska shows any pause in one file.
    EXPECT_EQ(Run(Request(File("whole"), Container::Matroska))->outputs.size(), 1u);
}

TEST_F(Exports, LeaveTheSoundOutWhenToldTo) {
    Record({{0, 0, 20, true}, {1, 0, 20, true}});
    for (const Container container : {Container::Raw, Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        request.withAudio = false;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->tracks.size(), 2u);
        EXPECT_EQ(result->tracks[0].frames + result->tracks[1].frames, 200u); // five a second of each
        EXPECT_TRUE(result->leftOut.empty());                                 // nobody misses it
        EXPECT_EQ(result->outputs.size(), container == Container::Raw ? 2u : 1u);
        EXPECT_EQ(Manifest()["with_audio"], false);
        if (container != Container::Raw) {
            EXPECT_EQ(ContainerFile::Read(File("out")).streams.size(), 2u);
        }
    }
    ASSERT_TRUE(Run(Request(File("whole"), Container::Matroska)));
    EXPECT_EQ(Json::parse(ReadFile(File("whole.json")))["with_audio"], true);
}

/// The sound pauses, the picture does not: without it there is no gap.
/// MP4 counts audio by samples, and where a track begins in milliseconds: verifying knows both.
TEST_F(Exports, HoldSoundThatBeginsBetweenMilliseconds) {
    m_settings.channels = 1;
    m_settings.properties.at(0).AType = 9;
    {
        sample_recorder::Recorder recorder(Image(), m_settings);
        for (uint32_t fifth = 0; fifth < 100; ++fifth) {
            const int64_t time = kStart * kSecond + fifth * kSecond / 5;
            Write(recorder, fifth % 5 == 0 ? KeyFrame(0, time, 3000) : Picture(0, time, 500));
            Write(recorder, Sound(0, time + 77777 + fifth * 11, 320));
        }
        recorder.PowerOff();
    }
    for (const Container container : {Container::Mp4, Container::Matroska}) {
        for (const bool withText : {false, true}) {
            ExportRequest request = Request(container);
            request.audio.all = {"mp3", 44100};
            request.clockText = withText;
            request.replace = true;
            const auto result = Run(request); // which verifies it
            ASSERT_TRUE(result);
            ASSERT_EQ(result->tracks.size(), 2u);
            EXPECT_EQ(result->tracks[1].frames, 100u);
        }
    }
}

/// One camera stopped, and another began two months later: MP4 cannot show a text for so long.
TEST_F(Exports, LetACameraBeginLongAfterAllOthersEnded) {
    constexpr int64_t kTwoMonths = 60 * 86400 * kSecond;
    m_settings.channels = 3;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (const uint32_t channel : {0u, 1u}) {
        const int64_t start = kStart * kSecond + channel * kTwoMonths;
        for (int64_t second = 0; second < 10; ++second) {
            Write(recorder, KeyFrame(channel, start + second * kSecond, 300));
        }
        recorder.WriteEvent(start + 5 * kSecond, 1, 0);
        recorder.PowerOff();
    }
    for (const Container container : {Container::Mp4, Container::Matroska}) {
        ExportRequest request = Request(container);
        request.range = {kStart, kStart + 100 * 86400};
        request.clockText = true;
        request.replace = true;
        const auto result = Run(request); // which verifies it
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outputs.size(), container == Container::Mp4 ? 2u : 1u);
        EXPECT_EQ(result->tracks.front().frames, 10u);
        EXPECT_EQ(result->tracks.back().frames, 10u);
        if (container == Container::Mp4) {
            const ContainerFile second = ContainerFile::Read(File("out-2"));
            EXPECT_EQ(second.packets.size(), 20u); // pictures and texts
            ASSERT_EQ(second.chapters.size(), 2u); // the beginning, and the event
            EXPECT_EQ(second.chapters[1].start, 5 * kSecond);
        }
    }
}

/// A camera's only frame was recorded with a clock that was two months behind, after frames of another with the right one.
TEST_F(Exports, LetACameraBeginLongBeforeAllOthers) {
    constexpr int64_t kTwoMonths = 60 * 86400 * kSecond;
    m_settings.channels = 3;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t second = 0; second < 10; ++second) {
        Write(recorder, KeyFrame(1, kStart * kSecond + kTwoMonths + second * kSecond, 300));
        if (second == 0) {
            Write(recorder, KeyFrame(0, kStart * kSecond, 300));
        }
    }
    recorder.PowerOff();
    for (const Container container : {Container::Mp4, Container::Matroska}) {
        ExportRequest request = Request(container);
        request.range = {kStart, kStart + 100 * 86400};
        request.clockText = true;
        request.replace = true;
        const auto result = Run(request); // which verifies it
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outputs.size(), container == Container::Mp4 ? 2u : 1u);
        const ContainerFile first = ContainerFile::Read(File("out"));
        if (container == Container::Mp4) {
            EXPECT_EQ(first.packets.size(), 2u); // a picture and its text
            const ContainerFile second = ContainerFile::Read(File("out-2"));
            EXPECT_EQ(second.packets.size(), 20u);
            EXPECT_EQ(result->segments.at(1).at(0).time, kStart * kSecond + kTwoMonths);
        } else {
            EXPECT_EQ(first.packets.size(), 21u); // no text for what is shown before those that were written
        }
    }
}

/// What is in no file does not make one begin: sound of an unknown codec, here an hour before the first picture.
TEST_F(Exports, BeginWithWhatTheyHold) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    Write(recorder, Sound(0, kStart * kSecond, 100));
    for (int64_t second = 3600; second < 3610; ++second) {
        Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
    }
    recorder.PowerOff();
    for (const Container container : {Container::Mp4, Container::Matroska}) {
        ExportRequest request = Request(container);
        request.range = {kStart, kStart + 86400};
        request.replace = true;
        const auto result = Run(request); // which verifies it
        ASSERT_TRUE(result);
        ASSERT_EQ(result->leftOut.size(), 1u);
        EXPECT_EQ(result->segments.at(0).at(0).time, (kStart + 3600) * kSecond);
        EXPECT_EQ(ContainerFile::Read(File("out")).packets.at(0).micros, 0);
    }
}

/// Players pass over a chapter that begins where the one before it does. Two alarms can be given at one moment.
TEST_F(Exports, ShowEachOfTheEventsOfOneMoment) {
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t second = 0; second < 10; ++second) {
        Write(recorder, KeyFrame(0, (kStart + second) * kSecond, 300));
        if (second == 5) {
            for (const uint64_t type : {1u, 2u, 4u}) {
                recorder.WriteEvent((kStart + second) * kSecond, type, 0);
            }
        }
    }
    recorder.PowerOff();
    for (const Container container : {Container::Matroska, Container::Mp4}) {
        ExportRequest request = Request(container);
        request.replace = true;
        ASSERT_TRUE(Run(request));
        std::vector<int64_t> starts;
        for (const auto& chapter : ContainerFile::Read(File("out")).chapters) {
            starts.push_back(chapter.start);
        }
        std::vector<int64_t> expected = {5000000, 5001000, 5002000};
        if (container == Container::Mp4) {
            expected.insert(expected.begin(), 0); // the beginning
        }
        EXPECT_EQ(starts, expected) << NameOf(container);
    }
}

/// Which frames are in which track must be clear from the manifest: verifying, which each run ends with, counts by it.
TEST_F(Exports, SayBetweenWhichTracksFramesAreLeftOut) {
    constexpr uint8_t kUnknown = 0;
    constexpr uint8_t kALaw = 1;
    m_settings.channels = 1;
    sample_recorder::Recorder recorder(Image(), m_settings);
    int64_t second = kStart;
    for (const uint8_t audioCode : {kUnknown, kALaw, kUnknown, kALaw}) {
        m_settings.properties.at(0).AType = audioCode;
        for (const int64_t end = second + 5; second < end; ++second) {
            Write(recorder, KeyFrame(0, second * kSecond, 300));
            Write(recorder, Sound(0, second * kSecond, 160));
        }
        Image().Change<BlockHead_t>(Image().HeadOffset(*recorder.CurrentBlock()), [&](BlockHead_t& head) {
            head.prop[0].AType = audioCode;
            head.prop[0].Sample = 8000;
        });
        recorder.PowerOff();
    }
    const auto result = Run(Request(Container::Matroska));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->leftOut.size(), 2u);
    for (const size_t i : {0u, 1u}) {
        EXPECT_EQ(result->leftOut[i].frames, 5u);
        EXPECT_EQ(result->leftOut[i].reason, LeftOutReason::EncodingUnknown);
        EXPECT_EQ(result->leftOut[i].tracksBefore, i);
    }
    ASSERT_EQ(result->tracks.size(), 3u);
    EXPECT_EQ(result->tracks[1].frames, 5u);
    EXPECT_EQ(result->tracks[2].frames, 5u);
    const Json leftOut = Json::parse(ReadFile(File("out.json")))["left_out"];
    EXPECT_EQ(leftOut[0]["tracks_before"], 0);
    EXPECT_EQ(leftOut[1]["tracks_before"], 1);
}

/// MP4 does not write a track that has no packets.
TEST_F(Exports, HoldTracksOfEmptyFramesOnly) {
    m_settings.channels = 1;
    m_settings.properties.at(0).AType = 9;
    sample_recorder::Recorder recorder(Image(), m_settings);
    for (int64_t second = kStart; second < kStart + 10; ++second) {
        Write(recorder, KeyFrame(0, second * kSecond, 300));
        Write(recorder, Sound(0, second * kSecond, 0));
    }
    recorder.PowerOff();
    for (const Container container : {Container::Mp4, Container::Matroska, Container::Raw}) {
        ExportRequest request = Request(container);
        request.audio.all = {"mp3", 44100};
        request.replace = true;
        const auto result = Run(request);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->tracks.size(), 2u);
        EXPECT_EQ(result->tracks[1].frames, 10u);
    }
}

TEST_F(Exports, TellOfNoPausesOfSoundThatIsLeftOut) {
    Record({{0, 0, 10, true}, {0, 10, 40, false}, {0, 40, 50, true}});
    ExportRequest request = Request(Container::Matroska);
    EXPECT_EQ(Run(request)->gaps.size(), 1u);
    request.replace = true;
    request.withAudio = false;
    EXPECT_TRUE(Run(request)->gaps.empty());
}

} // namespace

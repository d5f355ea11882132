// Guarantees that only a file signed with the trusted key, byte for byte, passes
// the installer check, and that every other file is refused with a reason.
#include "updater/verify/update_verify.hpp"

#include "updater/testing/signing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace veltmark::update {
namespace {
namespace fs = std::filesystem;

// Gives each test its own new folder, so installers and signatures of the same name don't meet
// between tests.
class UpdateVerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/update-verify-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path write(const std::string& name, const std::string& contents)
    {
        fs::path path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the contents are on file
        // before the path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Dereferences without a check, so it relies on the development key being valid; the first row
    // of the decoding test below covers that.
    static PublicKey devKey() { return *decodePublicKey(VELTMARK_DEV_UPDATE_PUBLIC_KEY); }

    fs::path m_dir;
};

TEST(DecodePublicKeyTest, AcceptsOnlyThirtyTwoBytesOfBase64)
{
    struct Case {
        std::string text;
        bool ok;
    };
    // Whitespace around the key is accepted, as in a value read with its newline. The last row has
    // 43 characters, which is not a multiple of four, so a key without its "=" is refused and not
    // completed.
    const Case cases[] = {
        {VELTMARK_DEV_UPDATE_PUBLIC_KEY, true},
        {std::string(" \n") + VELTMARK_DEV_UPDATE_PUBLIC_KEY + "\n", true},
        {"", false},
        {"AAAA", false},                                               // 3 bytes
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},   // 34 bytes
        {"KrJA1Vgn29r03pU9UvdqtcuGR5mqxIdgaeKpJAHKpe!=", false},      // not base64
        {"KrJA1Vgn29r03pU9UvdqtcuGR5mqxIdgaeKpJAHKpeM", false},       // unpadded
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodePublicKey(c.text).has_value(), c.ok) << '"' << c.text << '"';
}

TEST(DecodePublicKeyTest, BuiltInKeyIsTheConfiguredOne)
{
    auto key = builtInPublicKey();
    // Must be fatal, as the next line dereferences the optional.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, *decodePublicKey(VELTMARK_UPDATE_PUBLIC_KEY));
}

TEST_F(UpdateVerifyTest, AcceptsTheSignedFileAndAnEmptyOne)
{
    // The empty string drives the path where nothing is mapped. The second pass overwrites the
    // first installer, so the file is signed again in each pass.
    for (const std::string contents : {"#!/bin/sh\necho installing\n", ""}) {
        fs::path file = write("installer.run", contents);
        testing::signFile(file, testing::devSigningKey());
        auto result = verifyFile(file, devKey());
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_TRUE(result.reason.empty());
    }
}

TEST_F(UpdateVerifyTest, RefusesEveryFileThatIsNotExactlyWhatWasSigned)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; what they need
        // comes in as arguments.
        void (*spoil)(const fs::path& file, const fs::path& dir);
        const char* reasonPart;
    };
    const Case cases[] = {
        {"no signature", [](const fs::path& file, const fs::path&) { fs::remove(signaturePathFor(file)); },
         "cannot open signature"},
        {"one byte appended", [](const fs::path& file, const fs::path&) { std::ofstream(file, std::ios::app) << "x"; },
         "does not match"},
        {"one byte changed",
         [](const fs::path& file, const fs::path&) {
             // Opening for both input and output keeps the existing contents. Offset 3 is the "b"
             // of "#!/bin/sh", so the file becomes "#!/Xin/sh" at unchanged length, and only the
             // signature check can notice.
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(3);
             f.put('X');
         },
         "does not match"},
        {"signed by another key",
         [](const fs::path& file, const fs::path& dir) { testing::signFile(file, testing::strangerSigningKey(dir)); },
         "does not match"},
        {"signature cut short", [](const fs::path& file, const fs::path&) { fs::resize_file(signaturePathFor(file), 63); },
         "is not a 64-byte"},
        {"signature in base64",
         [](const fs::path& file, const fs::path&) {
             // 64 bytes in base64 take 22 groups of four, or 88 characters, so the size check
             // refuses this before any decoding question arises.
             std::ofstream(signaturePathFor(file), std::ios::trunc) << std::string(88, 'A');
         },
         "is not a 64-byte"},
        {"signature is a folder",
         [](const fs::path& file, const fs::path&) {
             // The signature file has to go first, since a folder can't be created under a name in
             // use. Opening a folder read-only succeeds, so it is the file type check that refuses
             // it.
             fs::remove(signaturePathFor(file));
             fs::create_directory(signaturePathFor(file));
         },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = write("installer.run", "#!/bin/sh\necho installing version 2\n");
        // Each row starts from a freshly signed file, so one row's damage can't cause the next
        // row's refusal.
        fs::remove_all(signaturePathFor(file));
        testing::signFile(file, testing::devSigningKey());
        c.spoil(file, m_dir);
        auto result = verifyFile(file, devKey());
        EXPECT_FALSE(result.ok);
        // Matching a part of the reason proves the intended check refused the file, while leaving
        // out the temporary path that some messages contain.
        EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << result.reason;
        fs::remove_all(signaturePathFor(file));
    }
}

TEST_F(UpdateVerifyTest, ChecksAnOpenFileFromItsStartAndLeavesItsOffset)
{
    fs::path file = write("installer.run", "signed contents");
    testing::signFile(file, testing::devSigningKey());
    int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A check that read from the current position would see only "contents" and fail, so the
    // offset is moved away from 0 on purpose.
    ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);

    // The check reads what the descriptor holds, even after the name was moved away.
    fs::rename(file, m_dir / "moved.run");
    // The old name now leads to different bytes, while the signature beside it is still the one
    // made for "signed contents".
    write("installer.run", "other contents");
    EXPECT_TRUE(verifyOpenFile(fd, signaturePathFor(file), devKey()).ok);
    // Seeking by 0 from the current position only reports the offset.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
    // Opening by name finds the replacement, so the same signature and key now refuse.
    EXPECT_FALSE(verifyFile(file, devKey()).ok);
    ::close(fd);
}

TEST_F(UpdateVerifyTest, RefusesAMissingFileAndAFolder)
{
    EXPECT_NE(verifyFile(m_dir / "absent.run", devKey()).reason.find("cannot open"), std::string::npos);
    // The folder itself opens read-only; the refusal comes from its signature, as this test
    // creates no ".sig" beside it.
    auto folder = verifyFile(m_dir, devKey());
    EXPECT_FALSE(folder.ok);
}

} // namespace
} // namespace veltmark::update

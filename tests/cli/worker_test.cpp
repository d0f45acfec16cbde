// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch --worker: jobs as JSON lines in, one report line per job out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/test_support.h"
#include "picture/picture_files.h"
#include "picture/zupng.h"

extern char** environ;

namespace kavlo {
namespace {

using nlohmann::json;

class WorkerTest : public ::testing::Test {
 protected:
  // Starts the worker in the scratch folder; its standard input is the pipe jobs are written to.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(KAVLO_BINARY_DIR) + "/kavlo-batch", "--worker"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input = fds[1];
  }
  void Send(const std::string& lines) { ASSERT_EQ(write(input, lines.data(), lines.size()), ssize_t(lines.size())); }
  void CloseInput() {
    if (input >= 0) close(input);
    input = -1;
  }
  int Wait() {
    CloseInput();
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The report lines by id (as JSON text), each checked to be one JSON object.
  std::map<std::string, json> Lines(int* count = nullptr) {
    std::map<std::string, json> byId;
    std::istringstream in(test::ReadText(io.File("out")));
    int n = 0;
    for (std::string line; std::getline(in, line); ++n) {
      const json object = json::parse(line);
      EXPECT_EQ(object.at("version"), 1);
      byId[object.at("id").dump()] = object;
    }
    if (count != nullptr) *count = n;
    return byId;
  }
  ~WorkerTest() override {
    CloseInput();
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  test::TempDir dir;
  test::TempDir io;
  pid_t pid = -1;
  int input = -1;
};

TEST_F(WorkerTest, EachJobGetsOneLineAndBadOnesDoNotStopTheRest) {
  TPNGImage::WritePNG(test::MakePattern(20, 10), dir.File("a.png"));
  std::filesystem::create_directory(dir.File("taken"));
  test::WriteText(dir.File("taken/a.jpg"), "someone else's");
  Start({"-j", "3", "-f", "jpg"});
  Send(R"({"id":1,"source":"a.png","output_dir":"out"})" "\n"
       R"({"id":"webp","source":"a.png","output":"named/x.webp","options":{"format":"webp","quality":60}})" "\n"
       "not json\n"
       R"({"id":3,"source":"missing.png","output_dir":"out"})" "\n"
       R"({"id":4,"source":"a.png","options":{"qualty":5}})" "\n"
       R"({"id":5,"source":"a.png","options":{"files-from":"list"}})" "\n"
       R"({"id":6,"source":"a.png","outptu":"x.jpg"})" "\n"
       R"({"id":7,"version":2,"source":"a.png"})" "\n"
       R"({"id":8,"source":"a.png","output_dir":"taken"})" "\n"
       R"({"id":9,"source":"a.png","output_dir":"taken","options":{"skip-existing":true}})" "\n"
       R"({"id":10,"source":"a.png","output":"taken/a.jpg"})" "\n");
  EXPECT_EQ(Wait(), 0) << test::ReadText(io.File("err"));
  int count = 0;
  auto lines = Lines(&count);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(lines["1"]["outcome"], "converted");
  EXPECT_EQ(lines["1"]["output"], "out/a.jpg");
  EXPECT_EQ(lines["\"webp\""]["output"], "named/x.webp");
  EXPECT_TRUE(std::filesystem::exists(dir.File("named/x.webp")));
  EXPECT_EQ(lines["null"]["code"], "bad-job");
  EXPECT_EQ(lines["3"]["code"], "failed-load");
  for (const char* id : {"4", "5", "6", "7"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(lines[id]["code"], "bad-job");
    EXPECT_EQ(lines[id]["source"], "a.png");
  }
  EXPECT_NE(lines["4"]["reason"].get<std::string>().find("--qualty"), std::string::npos);
  // An output name that holds a file no run made: the prefix, with --skip-existing too; never
  // replaced. 8, 9 and 10 run at once, each taking a prefixed name, whichever claims first; 9 is
  // skipped only when 8's output, made from the same source, was already there.
  std::set<std::string> prefixed = {lines["8"]["output"], lines["10"]["output"]};
  if (lines["9"]["code"] == "skipped-exists") {
    EXPECT_EQ(lines["8"]["outcome"], "converted");
  } else {
    EXPECT_EQ(lines["9"]["outcome"], "converted");
    prefixed.insert(lines["9"]["output"].get<std::string>());
  }
  for (const std::string& name : prefixed)
    EXPECT_TRUE(name == "taken/na.jpg" || name == "taken/nna.jpg" || name == "taken/nnna.jpg") << name;
  EXPECT_EQ(prefixed.size(), lines["9"]["code"] == "skipped-exists" ? 2u : 3u);
  EXPECT_EQ(test::ReadText(dir.File("taken/a.jpg")), "someone else's");
}

// A stop lets the job in flight finish whole; the jobs read but not started say so.
TEST_F(WorkerTest, EndOfInputAndSigtermEndAfterTheJobsInFlight) {
  TPNGImage::WritePNG(test::MakePattern(700, 700), dir.File("big.png"));
  Start({"-j", "1", "-f", "png"});
  // One slow job, then one that waits for it.
  Send(R"({"id":"slow","source":"big.png","output_dir":"out","options":{"operation":"quadruple","smooth":"super"}})"
       "\n" R"({"id":"next","source":"big.png","output_dir":"out2"})" "\n");
  // The slow job is in flight once its thread is there (main, the reader of the input, the job).
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int i = 0; i < 1000; ++i) {
    const auto n = std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
    if (n >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(), 0);
  auto lines = Lines();
  EXPECT_EQ(lines["\"slow\""]["outcome"], "converted") << test::ReadText(io.File("err"));
  EXPECT_EQ(lines["\"next\""]["outcome"], "not started");
  TBitmap out;
  ASSERT_TRUE(LoadPictureFile(dir.File("out/big.png"), out));
  EXPECT_EQ(out.Width(), 2800);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out2")));
}

}  // namespace
}  // namespace kavlo

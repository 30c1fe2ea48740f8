#include "common/line_reader.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace matrix {
namespace {

// The answers `questions` questions get from input that is a file or a
// pipe, worked out plainly from the whole input at once.
std::vector<std::string> ExpectedAnswers(std::string input, std::size_t questions) {
  input = input.substr(0, input.find('\x1a'));
  std::vector<std::string> answers;
  std::string answer;
  std::size_t next = 0;
  for (std::size_t q = 0; q < questions; ++q) {
    if (next < input.size()) {
      const std::size_t newline = input.find('\n', next);
      const std::size_t end = newline == std::string::npos ? input.size() : newline;
      answer = input.substr(next, end - next);
      if (newline != std::string::npos && !answer.empty() && answer.back() == '\r') answer.pop_back();
      answer.resize(std::min(answer.size(), LineReader::kLineBufferSize - 1));
      next = newline == std::string::npos ? input.size() : newline + 1;
    }
    answers.push_back(answer);
  }
  return answers;
}

std::vector<std::string> ReadAnswers(int fd, std::size_t questions) {
  LineReader reader(fd);
  std::vector<std::string> answers;
  for (std::size_t q = 0; q < questions; ++q) {
    reader.ReadLine();
    answers.emplace_back(reader.Line());
  }
  return answers;
}

// The input from a file, so every read but the last brings a full chunk.
std::vector<std::string> AnswersFromFile(const std::string& input, std::size_t questions) {
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  std::fflush(file);
  lseek(fileno(file), 0, SEEK_SET);
  std::vector<std::string> answers = ReadAnswers(fileno(file), questions);
  std::fclose(file);
  return answers;
}

// The input through a pipe in pieces of the given sizes, so each read ends
// where a piece does: inside a line, right after a carriage return,
// right before a newline.
std::vector<std::string> AnswersFromPipe(const std::string& input, const std::vector<std::size_t>& pieces,
                                         std::size_t questions) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  std::thread writer([&] {
    std::size_t at = 0;
    for (std::size_t i = 0; at < input.size(); ++i) {
      const std::size_t size = std::min(pieces[i % pieces.size()], input.size() - at);
      if (write(ends[1], input.data() + at, size) != static_cast<ssize_t>(size)) break;
      at += size;
      // Each piece is taken by a read of its own before the next is sent.
      int pending = 0;
      while (ioctl(ends[1], FIONREAD, &pending) == 0 && pending > 0) std::this_thread::yield();
    }
    close(ends[1]);
  });
  std::vector<std::string> answers = ReadAnswers(ends[0], questions);
  // What the reader left, past a Ctrl+Z, is taken so the writer can end.
  char rest[4096];
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  writer.join();
  close(ends[0]);
  return answers;
}

TEST(LineReader, Cases) {
  const std::string long_line(1500, 'x');
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"plain lines", "2\n3.5\n-1\n"},
      {"carriage returns before newlines only", "1\r\n2\r\r\n\r\n3\r"},
      {"empty lines", "\n\n7\n"},
      {"last line without a newline", "1\n22"},
      {"no input", ""},
      {"Ctrl+Z ends the input",
       "1\n2\x1a"
       "3\n4\n"},
      {"Ctrl+Z at a line's start keeps the previous answer",
       "1\n\x1a"
       "2\n"},
      {"Ctrl+Z first in a read keeps the previous answer",
       "1\n2\n\x1a"
       "3\n"},
      {"long lines cut, the rest dropped", long_line + "\n5\n" + long_line + "\r\n" + long_line},
      {"a line of exactly the buffer's room", std::string(1023, 'y') + "\n" + std::string(1024, 'z') + "\r\n6\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected = ExpectedAnswers(c.input, 8);
    EXPECT_EQ(AnswersFromFile(c.input, 8), expected);
    EXPECT_EQ(AnswersFromPipe(c.input, {1}, 8), expected);
    EXPECT_EQ(AnswersFromPipe(c.input, {3, 1, 2}, 8), expected);
    EXPECT_EQ(AnswersFromPipe(c.input, {2, 5}, 8), expected);
    EXPECT_EQ(AnswersFromPipe(c.input, {4, 3}, 8), expected);
  }
}

// Random lines of every length across many chunks, read from a file and
// through a pipe in random pieces, answer as the plain reading says.
TEST(LineReader, LongRandomInputs) {
  std::mt19937 random(17);
  for (int round = 0; round < 12; ++round) {
    std::string input;
    std::size_t lines = 0;
    while (input.size() < 300000) {
      const std::size_t length = random() % 8 == 0 ? random() % 3000 : random() % 12;
      for (std::size_t i = 0; i < length; ++i) input += static_cast<char>('0' + random() % 10);
      if (random() % 4 == 0) input += '\r';
      input += '\n';
      ++lines;
    }
    if (round % 3 == 1) input.insert(random() % input.size(), 1, '\x1a');
    if (round % 3 == 2) input.pop_back();
    std::vector<std::size_t> pieces(64);
    for (std::size_t& piece : pieces) piece = 1 + random() % 9000;
    SCOPED_TRACE(round);
    const std::vector<std::string> expected = ExpectedAnswers(input, lines + 2);
    EXPECT_EQ(AnswersFromFile(input, lines + 2), expected);
    EXPECT_EQ(AnswersFromPipe(input, pieces, lines + 2), expected);
  }
}

}  // namespace
}  // namespace matrix

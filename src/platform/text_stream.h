#pragma once
// A text written on a thread of its own for a program that reads it (the
// viewer), so that a big text reaches the program while it is still being
// made. The text is held in memory up to a fixed size: a text that ends
// within it goes into the file given, and the program reads that file. A
// text that goes on past it is fed to the program through a named pipe
// (FIFO) made beside the file, the program started on the pipe at once,
// while the thread goes on writing. Where no pipe can be made, the whole
// text goes into the file.
//
// The writing thread never touches the terminal or the screen: a question
// it needs asked goes to the main thread (OnMainThread), which can take it
// only while the text is not yet in the pipe.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files.h"

namespace tarnwick {

// How much of a text for the viewer is held before it goes through a pipe:
// decoding it is what the viewer waits for before its first screen, about
// a millisecond and a half a megabyte.
inline constexpr std::size_t kViewBufferBytes = std::size_t{1} << 20;

class TextStream final : public ByteSink {
 public:
  // --- For the thread that writes the text ---

  // Takes the next bytes. Once the reader has ended (a viewer that quit
  // early, or never opened the pipe), or the text is no longer wanted,
  // every write throws, so that the writer stops at once.
  void Write(std::string_view bytes) override;
  // True once the text goes through the pipe.
  bool Streaming() const { return mode_ == Mode::kPipe; }
  // Runs the task on the main thread while the writer waits (a question on
  // the screen); once the text goes through the pipe the task is not run.
  void OnMainThread(const std::function<void()>& task);

  // --- For the main thread ---

  // The file must outlive the stream. pipeBeside: the host path of the
  // file, the pipe's name made from it; empty: the text never goes
  // through a pipe.
  TextStream(File& file, std::string pipeBeside, std::size_t memoryBytes);
  ~TextStream() override;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Starts the thread that runs write.
  void Start(std::function<void(TextStream&)> write);
  // Runs the writer's tasks until its text has ended (false) or goes
  // through the pipe (true: PipePath names it).
  bool AwaitPipeOrEnd();
  const std::string& PipePath() const { return pipePath_; }
  // Tells the writer that the reader has ended: the pipe has no one left
  // to read it, whoever else may hold it open.
  void ReaderEnded();
  // Waits for the writer, removes the pipe, puts a text held in memory
  // into the file, and raises the error that stopped the writer, if any.
  void Finish();

 private:
  enum class Mode { kMemory, kFile, kPipe };
  // Thrown by a write once the reader has gone, caught where the writer runs.
  struct Stopped : std::exception {
    const char* what() const noexcept override { return "the reader of the pipe has ended"; }
  };

  void Run(const std::function<void(TextStream&)>& write);
  void LeaveMemory();
  bool MakePipe();
  void OpenPipe();
  void WriteToPipe(std::string_view bytes);
  bool WaitForReaderEnd(int milliseconds);
  [[noreturn]] void Stop();
  void Abandon();
  void RemovePipe();

  File& file_;
  const std::string pipeBeside_;
  const std::size_t memoryBytes_;
  // Owned by the writing thread until it ends.
  Mode mode_ = Mode::kMemory;
  std::string held_;
  int pipeFd_ = -1;
  bool stopped_ = false;
  std::exception_ptr writerError_;
  // Set by the writing thread before it tells the main thread it is piped.
  std::string pipePath_;
  // A byte is written into it when the reader ends or the text is given up.
  int endedRead_ = -1;
  int endedWrite_ = -1;
  std::atomic<bool> abandoned_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex.
  const std::function<void()>* task_ = nullptr;
  bool piped_ = false;
  bool ended_ = false;
  std::exception_ptr taskError_;

  std::thread writer_;
};

}  // namespace tarnwick

# Homebrew formula for a tap. scripts/homebrew-formula.sh writes the tap's
# Formula/tolvane-bridge.rb from this file, with the address of the source
# archive it makes and that archive's SHA-256 in place of the @...@ fields.
# The program links Homebrew's static libsodium, utf8proc and simdjson
# archives (nlohmann-json is header-only), so they are needed to build it
# only; the installed program needs nothing but macOS.
class TolvaneBridge < Formula
  desc "Records coding-agent session events for the Tolvane desktop app"
  homepage "@HOMEPAGE@"
  url "@URL@"
  sha256 "@SHA256@"
  license "MIT"

  depends_on "cmake" => :build
  depends_on "libsodium" => :build
  depends_on "nlohmann-json" => :build
  depends_on "simdjson" => :build
  depends_on "utf8proc" => :build

  def install
    # Warnings stay warnings here: a newer compiler's new warning must not
    # stop a user's install (the project's own builds treat them as errors).
    system "cmake", "-S", ".", "-B", "build", "-DTOLVANE_BUILD_TESTS=OFF", "-DTOLVANE_WERROR=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    # One hook run records one event in the directory it is given.
    ENV["TOLVANE_EVENT_DIR"] = (testpath/"events").to_s
    pipe_output("#{bin}/tolvane-bridge hook codex", '{"session_id":"s","hook_event_name":"SessionStart"}', 0)
    assert_equal 1, (testpath/"events").glob("*.json").size
  end
end

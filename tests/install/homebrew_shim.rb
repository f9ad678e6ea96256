# Runs a formula the way `brew install --build-from-source` and `brew test`
# would, as far as this formula uses Homebrew: its source archive fetched
# from its (file://) url and checked against its sha256, unpacked, `install`
# run inside it with Homebrew's standard CMake arguments into a keg, and
# then its `test do` block in a fresh directory. Only the parts of
# Homebrew's formula language the formula uses are here, each as Homebrew
# documents it (system raises when the command fails; pipe_output writes
# the input, and checks the exit status when one is given). Prints the
# formula's dependencies, one "dependency NAME TYPE" a line, and the keg.
#
# Usage: ruby homebrew_shim.rb FORMULA WORK
require "digest"
require "fileutils"
require "pathname"
require "tmpdir"

class BuildError < StandardError; end

class Formula
  class << self
    attr_reader :dependencies, :test_block

    def inherited(subclass)
      super
      @formulae ||= []
      @formulae << subclass
    end

    def formulae = @formulae || []

    %i[desc homepage url sha256 license].each do |field|
      define_method(field) do |value = nil|
        instance_variable_set("@#{field}", value) unless value.nil?
        instance_variable_get("@#{field}")
      end
    end

    def depends_on(dependency)
      name, type = dependency.is_a?(Hash) ? dependency.first : [dependency, :run]
      (@dependencies ||= []) << [name, type]
    end

    def test(&block)
      @test_block = block
    end
  end

  attr_reader :prefix, :testpath

  def initialize(prefix)
    @prefix = Pathname(prefix)
  end

  def bin = prefix/"bin"

  def std_cmake_args
    %W[
      -DCMAKE_INSTALL_PREFIX=#{prefix}
      -DCMAKE_INSTALL_LIBDIR=lib
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_FIND_FRAMEWORK=LAST
      -DCMAKE_VERBOSE_MAKEFILE=ON
      -Wno-dev
      -DBUILD_TESTING=OFF
    ]
  end

  def system(cmd, *args)
    puts "==> #{([cmd] + args).join(" ")}"
    raise BuildError, "failed: #{cmd} #{args.join(" ")}" unless Kernel.system(cmd, *args)
  end

  def pipe_output(cmd, input = nil, result = nil)
    output = IO.popen(cmd, "w+") do |pipe|
      pipe.write(input) unless input.nil?
      pipe.close_write
      pipe.read
    end
    assert_equal result, $?.exitstatus, "exit status of #{cmd}" unless result.nil?
    output
  end

  def assert_equal(expected, actual, message = nil)
    return if expected == actual

    raise "#{message || "assert_equal"}: expected #{expected.inspect}, got #{actual.inspect}"
  end

  def run_test(testpath)
    @testpath = Pathname(testpath)
    Dir.chdir(testpath) { instance_eval(&self.class.test_block) }
  end
end

formula_file, work = ARGV
abort "usage: homebrew_shim.rb FORMULA WORK" unless formula_file && work
load formula_file
klass = Formula.formulae.last or abort "#{formula_file} defines no formula"
url = klass.url
abort "the shim fetches file:// urls only: #{url}" unless url.start_with?("file://")
archive = url.delete_prefix("file://")
actual = Digest::SHA256.file(archive).hexdigest
abort "sha256 mismatch: the formula says #{klass.sha256}, the archive is #{actual}" unless actual == klass.sha256

work = Pathname(work)
source = work/"source"
FileUtils.rm_rf(source)
source.mkpath
Kernel.system("tar", "-xzf", archive, "-C", source.to_s) or abort "cannot unpack #{archive}"
top = source.children.select(&:directory?)
abort "the archive does not hold one top directory" unless top.size == 1
version = top.first.basename.to_s[/-([0-9.]+)\z/, 1] or abort "no version in #{top.first.basename}"
keg = work/"Cellar"/"tolvane-bridge"/version
FileUtils.rm_rf(keg)
formula = klass.new(keg)
Dir.chdir(top.first) { formula.install }
Dir.mktmpdir("tolvane-bridge-test") { |testpath| formula.run_test(testpath) }
klass.dependencies.each { |name, type| puts "dependency #{name} #{type}" }
puts "keg #{keg}"

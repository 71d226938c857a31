"""The extension torvanew._core is built by the project's CMake build (target torvanew_python)
and copied into the wheel beside the package's pure files; see pyproject.toml."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DTORVANEW_TESTS=OFF"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "6")
        subprocess.run(["cmake", "--build", str(build), "--target", "torvanew_python", "-j", jobs], check=True)
        [built] = (build / "python" / "torvanew").glob("_core.*")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    packages=["torvanew"],
    package_dir={"": "src/python"},
    package_data={"torvanew": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("torvanew._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

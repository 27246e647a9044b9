/*
 * Checks which splits come out of a data.yaml for given folders on disk, and with which cause a
 * place is refused. Each case makes its folders in a scratch directory of its own, which serves as
 * the dataset's root, and passes its yaml text through splits_of().
 */
#include "yolo/splits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// Reading the yaml has to succeed in every case; only the status of yolo_splits() goes to the
// caller. The splits are returned whatever that status is.
std::vector<YoloSplit> splits_of(const ScratchDir& root,
                                 const std::string& yaml_text, Status* status) {
  DataYaml yaml;
  EXPECT_TRUE(read_data_yaml(yaml_text, "data.yaml", &yaml).ok());
  std::vector<YoloSplit> splits;
  *status =
      yolo_splits(RealDisk(), root.path(), root / "data.yaml", yaml, &splits);
  return splits;
}

// `dirs` are made under the root before the yaml is read; `splits` is the full expected result, in
// order.
struct SplitCase {
  const char* name;
  std::vector<std::string> dirs;
  std::string yaml;
  std::vector<YoloSplit> splits;
};

// In the first case `path` leads out of the root, so places are taken from the root itself, and
// "labels/val" is expected though it is never made: the labels folder need not exist. In the
// third, `val` names the folder `train` already has, so one split comes out. The last shows that
// only the final "images" part is replaced.
TEST(YoloSplits, AsDatasetsLayThemOut) {
  const SplitCase cases[] = {
      {"ultralytics",
       {"images/train", "images/val", "labels/train"},
       "path: ../datasets/coco8\ntrain: images/train\nval: images/val\n"
       "test:\nnames: [a]\n",
       {{"train", "images/train", "labels/train"},
        {"val", "images/val", "labels/val"}}},
      {"roboflow",
       {"train/images", "valid/images", "test/images"},
       "train: ../train/images\nval: ../valid/images\ntest: ../test/images\n"
       "names: [a]\n",
       {{"train", "train/images", "train/labels"},
        {"val", "valid/images", "valid/labels"},
        {"test", "test/images", "test/labels"}}},
      {"path inside the root",
       {"set/images/train"},
       "path: ./set/\ntrain: images/train/\nval: images/train\nnames: [a]\n",
       {{"train", "set/images/train", "set/labels/train"}}},
      {"a list of folders",
       {"images/a", "images/b"},
       "train: [images/a, ./images/b]\nnames: [a]\n",
       {{"train", "images/a", "labels/a"}, {"train", "images/b", "labels/b"}}},
      {"images deeper in the path",
       {"data/images/x/images"},
       "train: data/images/x/images\nnames: [a]\n",
       {{"train", "data/images/x/images", "data/images/x/labels"}}},
  };
  for (const SplitCase& c : cases) {
    // A new root for each case, so that folders left by one cannot make a place of another exist.
    ScratchDir root;
    for (const std::string& dir : c.dirs) make_dirs_or_die(root / dir);
    Status s;
    EXPECT_EQ(splits_of(root, c.yaml, &s), c.splits) << c.name;
    EXPECT_TRUE(s.ok()) << c.name << ": " << s.ToString();
  }
}

// Both `path` and the place start with the root, and the result must still be relative to it.
TEST(YoloSplits, AbsolutePlacesInsideTheRoot) {
  ScratchDir root;
  make_dirs_or_die(root / "images/train");
  Status s;
  EXPECT_EQ(
      splits_of(root,
                "path: " + root.path() + "\ntrain: " + (root / "images/train") +
                    "\nnames: [a]\n",
                &s),
      (std::vector<YoloSplit>{{"train", "images/train", "labels/train"}}));
  EXPECT_TRUE(s.ok()) << s.ToString();
}

// "pictures" exists, so that case passes the folder check and fails only for want of an "images"
// part. "train.txt" exists too, which shows that it is refused for its ending and not because it
// is absent. "../../images" loses one "../" and is still outside.
TEST(YoloSplits, Refused) {
  const std::pair<std::string, std::string> cases[] = {
      {"train: images/none\nnames: [a]\n",
       "train: images/none: no such folder"},
      {"train: /elsewhere/images\nnames: [a]\n",
       "train: /elsewhere/images: outside the dataset"},
      {"train: ../../images\nnames: [a]\n",
       "train: ../../images: outside the dataset"},
      {"train: train.txt\nnames: [a]\n",
       "train: train.txt: a list of images, which annosift does not read"},
      {"val: pictures\nnames: [a]\n",
       "val: pictures: no 'images' part to find its labels by"},
  };
  for (const auto& [yaml, cause] : cases) {
    ScratchDir root;
    make_dirs_or_die(root / "pictures");
    write_file(root / "train.txt", "");
    Status s;
    splits_of(root, yaml, &s);
    EXPECT_EQ(s.code(), Status::Code::kRefused) << yaml;
    // The status names the yaml file, where the mistake has to be corrected, and not the folder it
    // is about.
    EXPECT_EQ(s.path(), root / "data.yaml");
    EXPECT_EQ(s.cause(), cause) << yaml;
  }
}

}  // namespace
}  // namespace annosift

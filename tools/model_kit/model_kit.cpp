#include "model_kit.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "caffe/util/net_writer.hpp"
#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"

#ifndef VYZEL_KIT_ENCRYPT_CONTAINER
#define VYZEL_KIT_ENCRYPT_CONTAINER ""
#endif

namespace vyzel {
namespace kit {

void Kit::Add(KitModel model) { models_.push_back(std::move(model)); }

const KitModel* Kit::Find(const std::string& file) const {
  for (const KitModel& m : models_) {
    if (m.file == file) return &m;
  }
  return nullptr;
}

const Kit& TheKit() {
  static const Kit kit = [] {
    Kit k;
    AddAllFamilies(k);
    return k;
  }();
  return kit;
}

std::string NetModelBytes(const caffe::NetParameter& net, bool quantized) {
  caffe::BlobEncoding encoding;
  encoding.quantized = quantized;
  encoding.scale = kQuantizedScale;
  return caffe::WriteModel(net, encoding);
}

std::string DefaultEncryptTables() { return VYZEL_KIT_ENCRYPT_CONTAINER; }

bool Encipher(const std::string& plain, const std::string& tables, std::string* sealed,
              std::string* error) {
  const std::string path = tables.empty() ? DefaultEncryptTables() : tables;
  if (path.empty()) {
    *error = "no encrypt tables: this build has none, give a container";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> container((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    *error = "cannot read the encrypt tables " + path;
    return false;
  }
  std::shared_ptr<const wbaesdecryption::WaesTables> encrypt =
      wbaesdecryption::waesInflateTables(container.data(), container.size());
  if (!encrypt) {
    *error = "the encrypt tables " + path + " do not load";
    return false;
  }
  const wbaesdecryption::WaesCipher cipher(encrypt, nullptr);
  std::vector<std::uint8_t> out;
  const int rc = wbaesdecryption::waesPackModel(
      cipher, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), &out);
  if (rc != 0) {
    *error = "the model packer failed with code " + std::to_string(rc);
    return false;
  }
  sealed->assign(reinterpret_cast<const char*>(out.data()), out.size());
  return true;
}

namespace {

// Makes every folder on the way to `file` below `dir`.
bool MakeParents(const std::string& dir, const std::string& file, std::string* error) {
  for (size_t slash = file.find('/'); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string folder = dir + "/" + file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + folder;
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteKit(const std::string& dir, const std::string& tables, std::string* error) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot make the folder " + dir;
    return false;
  }
  for (const KitModel& model : TheKit().models()) {
    if (!MakeParents(dir, model.file, error)) return false;
    std::string bytes = model.plain();
    if (model.enciphered) {
      std::string sealed;
      if (!Encipher(bytes, tables, &sealed, error)) return false;
      bytes = std::move(sealed);
    }
    const std::string path = dir + "/" + model.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace kit
}  // namespace vyzel

#pragma once

#include "gallery/gallery_record.h"
#include "services/generation.h"

#include <chrono>
#include <functional>
#include <vector>

namespace zorblax {

class GalleryRecorder;
class ImageGenerator;

/** The record the gallery keeps for an image a generation saved: the story the saver
 *  wrote into its file, and where and when it was kept. */
GalleryRecord gallery_record_for(const SavedImage& saved, std::chrono::system_clock::time_point when);

/** A saved image and what the gallery was given for it. */
struct RecordedImage {
    SavedImage saved;
    GalleryRecord record;
};

/** Told of each image once it is saved and queued for the gallery, with its place in
 *  the request (from 0). */
using ImageDone = std::function<void(const RecordedImage& image, int index)>;

/** Keeps the record of an image just saved, the `index`th of its request (from 0), and
 *  gives the record as kept. Throwing stops the request: that image's file is removed
 *  again, so a retry makes it anew and never leaves two. */
using KeepRecord = std::function<GalleryRecord(GalleryRecord record, int index)>;

/** On any thread: generates and saves the request's images as generate_and_record
 *  does, and hands each image's record to `keep` before reporting it. */
std::vector<RecordedImage> generate_and_keep(ImageGenerator& engine, const GenerationRequest& request,
                                              const KeepRecord& keep, const ImageDone& on_image = {},
                                              int first_index = 0);

/** On any thread: generates and saves the request's images (as many as its options ask
 *  for; several count their seeds up from the given one, or from one chosen here), and
 *  records each in the gallery through `recorder` (may be null). Images before
 *  `first_index` are taken as made already: give a seed then, so the rest keep theirs.
 *  Touches no widget; throws as ImageGenerator::generate_complete_images does, after the
 *  images made so far were saved, recorded and reported. */
std::vector<RecordedImage> generate_and_record(ImageGenerator& engine, const GenerationRequest& request,
                                                GalleryRecorder* recorder, const ImageDone& on_image = {},
                                                int first_index = 0);

}  // namespace zorblax

// Video through FFmpeg's libraries. The video stream is decoded frame by
// frame; each frame goes to straight B, G, R, A, is premultiplied for the
// pack, rendered at its own time with its index as frame number, and encoded
// again with its own timestamp. Every other stream is copied packet by packet,
// its bytes untouched. A first pass over the packets alone counts the frames
// and finds the times of a --frames range before anything is written.
#include "video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "controls.h"
#include "failure.h"
#include "files.h"
#include "pack.h"
#include "pixels.h"
#include "progress.h"

namespace brimbox_cli {

namespace {

// ---- Ownership of FFmpeg's objects -----------------------------------------

struct CloseInput {
    // FFmpeg's closing functions take the address of a pointer and set it to null, so each deleter
    // passes the address of its own copy.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output has two resources to release: the file handle in pb and the context itself. pb is null
// if open_output failed before avio_open, and again once render_video has closed the file, so it
// is tested first. An error from closing here is dropped, which is why render_video closes the
// file itself on the successful path.
struct CloseOutput {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb != nullptr) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeScaler {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputFile = std::unique_ptr<AVFormatContext, CloseInput>;
using OutputFile = std::unique_ptr<AVFormatContext, CloseOutput>;
using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;

std::string av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

// Out of memory inside FFmpeg is the same failure as out of memory anywhere else.
template <typename T> T* allocated(T* p)
{
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

FramePtr new_frame() { return FramePtr(allocated(av_frame_alloc())); }
PacketPtr new_packet() { return PacketPtr(allocated(av_packet_alloc())); }

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- Input ------------------------------------------------------------------

struct Input {
    InputFile file;
    // -1 until open_input has chosen a stream; stream() may be called only after that.
    int video = -1; // the stream that gets the effect
    AVStream* stream() const { return file->streams[video]; }
};

// Opens the file and picks the stream to render, or throws Failure with the input exit code. An
// Input that is returned has a valid video index and a stored size of 1 to 32768 in each
// direction, which the later code relies on without testing again.
Input open_input(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    int error = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (error < 0) throw Failure(exit_input, "cannot read " + path + ": " + av_error(error));
    // A failed avformat_open_input leaves nothing to free, so ownership starts here; from now on a
    // throw closes the file.
    Input in{InputFile(raw)};
    error = avformat_find_stream_info(raw, nullptr);
    if (error < 0) throw Failure(exit_input, "cannot read " + path + ": " + av_error(error));
    // The main video stream; a cover picture is carried along, not rendered.
    const int best = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    auto usable = [&](int i) {
        const AVStream* s = raw->streams[i];
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    };
    // FFmpeg's best stream can itself be a cover picture. Then the first usable video stream is
    // taken: with a cover as stream 0 and a film as stream 1, video becomes 1.
    if (best >= 0 && usable(best)) in.video = best;
    for (int i = 0; in.video < 0 && i < static_cast<int>(raw->nb_streams); ++i)
        if (usable(i)) in.video = i;
    if (in.video < 0)
        throw Failure(exit_input, "cannot read " + path + ": it has no video stream (brimbox renders pictures and video)");
    const AVCodecParameters* par = in.stream()->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > 32768 || par->height > 32768)
        throw Failure(exit_input, "cannot read " + path + ": its video has no usable size (" +
                                      std::to_string(par->width) + "x" + std::to_string(par->height) + ")");
    return in;
}

// The decode time stands in where a packet has no presentation time. The result can still be
// AV_NOPTS_VALUE when both are unset.
int64_t packet_time(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }

// The presentation times of the video stream's packets in order: one a frame.
std::vector<int64_t> scan_frame_times(const std::string& path)
{
    // This pass reads its own handle to the end; render_video opens the file again to start from
    // the first packet.
    Input in = open_input(path);
    PacketPtr packet = new_packet();
    std::vector<int64_t> times;
    int error = 0;
    while ((error = av_read_frame(in.file.get(), packet.get())) >= 0) {
        if (packet->stream_index == in.video) times.push_back(packet_time(packet.get()));
        av_packet_unref(packet.get());
    }
    // End of file is the one normal way out of the loop. Any other code means the file broke off,
    // and a count from part of it would put the range in the wrong place.
    if (error != AVERROR_EOF) throw Failure(exit_input, "cannot read " + path + ": " + av_error(error));
    // Packets arrive in decoding order, which differs from display order when frames refer to
    // later ones: times read as 0, 3, 1, 2 become 0, 1, 2, 3. After sorting, times[n] belongs to
    // the frame shown at position n, the numbering that --frames uses.
    std::sort(times.begin(), times.end());
    return times;
}

// Builds a decoder from the stream's stored parameters. The parameters must be copied in before
// avcodec_open2, since many codecs need the extradata they carry to start.
Codec open_decoder(const Input& in, const std::string& path)
{
    const AVCodecParameters* par = in.stream()->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr)
        throw Failure(exit_input, "cannot read " + path + ": no decoder for its video (" +
                                      avcodec_get_name(par->codec_id) + ")");
    Codec codec(allocated(avcodec_alloc_context3(decoder)));
    int error = avcodec_parameters_to_context(codec.get(), par);
    // Tells the decoder the unit of the packets' timestamps, which the parameters don't include.
    codec->pkt_timebase = in.stream()->time_base;
    // Zero lets FFmpeg choose the number of threads. Threaded decoding can hand frames back
    // several packets late, one reason render_video has to drain the decoder at the end.
    codec->thread_count = 0;
    if (error >= 0) error = avcodec_open2(codec.get(), decoder, nullptr);
    if (error < 0) throw Failure(exit_input, "cannot decode the video of " + path + ": " + av_error(error));
    return codec;
}

// ---- Encoder choice -----------------------------------------------------------

// Quality settings brimbox knows: constant-quality encoders get a default that
// keeps an effect's fine detail (x264's own 23 smears grain and glow).
struct QualityRule {
    const char* encoder;
    bool qscale; // quality as a quantiser scale (-q:v) rather than the crf option
    // Kept as text because it takes the same path as a --quality value: parsed by set_quality,
    // then handed on as the crf option or turned into a quantiser.
    const char* default_value;
};
constexpr QualityRule quality_rules[] = {
    {"libx264", false, "18"}, {"libx264rgb", false, "18"}, {"libx265", false, "20"}, {"libvpx-vp9", false, "31"},
    {"libaom-av1", false, "30"}, {"mpeg4", true, "3"},     {"mpeg2video", true, "3"}, {"mjpeg", true, "3"},
};

// Whether the container can carry the codec. Matroska answers no for codecs it
// stores under a Video for Windows tag (png, utvideo), so its tag table counts too.
bool container_takes(const AVOutputFormat* format, AVCodecID id)
{
    // The query gives 1 for yes, 0 for no and a negative code when the muxer can't tell. Unknown
    // counts as yes here, so a real refusal then comes from avformat_write_header.
    if (avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) != 0) return true;
    unsigned int tag = 0;
    return format->codec_tag != nullptr && av_codec_get_tag2(format->codec_tag, id, &tag) != 0;
}

// Finds the encoder by --codec or, without it, by the container's default codec. Both ways end in
// the same container check, and a failure is a usage error. The result belongs to FFmpeg's static
// tables and is not freed.
const AVCodec* choose_encoder(const AVOutputFormat* format, const std::string& wanted, const std::string& output)
{
    const AVCodec* codec = nullptr;
    if (!wanted.empty()) {
        codec = avcodec_find_encoder_by_name(wanted.c_str());
        if (codec == nullptr) {
            // The name may be that of a codec rather than an encoder. For "h264" the descriptor is
            // found, libx264 is tried first, and FFmpeg's default encoder for the codec is the
            // fallback when this build has no libx264.
            const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(wanted.c_str());
            if (d != nullptr) codec = d->id == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264") : nullptr;
            if (codec == nullptr && d != nullptr) codec = avcodec_find_encoder(d->id);
        }
        // The lookup by name also finds audio and subtitle encoders, so "aac" gets past it and is
        // refused here.
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
            throw Failure(exit_usage, "--codec " + wanted +
                                          ": no such video encoder ('ffmpeg -encoders' lists them; e.g. libx264, "
                                          "ffv1, png, prores_ks, libvpx-vp9)");
    } else {
        const AVCodecID id = format->video_codec;
        if (id == AV_CODEC_ID_H264) codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr && id != AV_CODEC_ID_NONE) codec = avcodec_find_encoder(id);
        if (codec == nullptr)
            throw Failure(exit_usage, "no video encoder for " + output + " (" + format->name + "); give one with --codec");
    }
    if (!container_takes(format, codec->id))
        throw Failure(exit_usage, std::string(codec->name) + " video cannot go into " + output + " (" +
                                      format->long_name + "); choose another --codec or container");
    return codec;
}

// True for codecs such as ffv1 and png that have no lossy mode. H.264 carries both properties, so
// it counts as lossy here even though it can be run losslessly.
bool lossless_only(const AVCodec* codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    return d != nullptr && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

bool has_alpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool is_rgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The input's own pixel format when the encoder takes it. An encoder that only
// stores exactly gets the nearest RGB format, so that the rendered pixels are
// stored as they are. Otherwise alpha when the input has it and the encoder
// can store it, else 4:2:0 YUV, which every player shows (RGB or 4:4:4 H.264
// is what browsers and phones refuse), else the nearest format it takes.
AVPixelFormat choose_pixel_format(const AVCodec* codec, AVPixelFormat input, bool alpha, int width, int height)
{
    const AVPixelFormat* list = codec->pix_fmts;
    // An encoder without a list gives nothing to choose from, so the format is passed on and
    // avcodec_open2 has the last word.
    if (list == nullptr) return alpha ? AV_PIX_FMT_BGRA : input;
    const bool exact = lossless_only(codec);
    auto takes = [&](AVPixelFormat format) {
        // The list has no length; it ends at AV_PIX_FMT_NONE.
        for (const AVPixelFormat* f = list; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == format) return true;
        return false;
    };
    // For an exact encoder a YUV input is not kept even if the encoder takes it: rendered pixels
    // are RGB, and turning them back into YUV would round them. So yuv420p into ffv1 goes on to
    // the search below, with BGR0 as the format to match.
    if (takes(input) && (!exact || is_rgb(input))) return input;
    const AVPixelFormat source = alpha ? AV_PIX_FMT_BGRA : exact ? AV_PIX_FMT_BGR0 : input;
    // The third argument makes losing alpha count as a loss, so formats with alpha are preferred
    // for an input that has it.
    const AVPixelFormat nearest = avcodec_find_best_pix_fmt_of_list(list, source, alpha ? 1 : 0, nullptr);
    if (exact || (alpha && has_alpha(nearest))) return nearest;
    // 4:2:0 stores one chroma sample for two pixels each way, so it is used for even sizes alone:
    // 1280x720 gets it, 1279x720 gets the nearest format instead.
    return takes(AV_PIX_FMT_YUV420P) && width % 2 == 0 && height % 2 == 0 ? AV_PIX_FMT_YUV420P : nearest;
}

// Must run before avcodec_open2, which reads both the context fields and the options. The
// dictionary stays the caller's to free; each throw comes before an entry is added, so a failure
// leaves nothing behind in it.
void set_quality(AVCodecContext* encoder, AVDictionary** options, const std::string& quality)
{
    const std::string name = encoder->codec->name;
    const QualityRule* rule = nullptr;
    for (const QualityRule& r : quality_rules)
        if (name == r.encoder) rule = &r;
    // crf is a private option of each encoder. Looking it up lets --quality work for encoders that
    // aren't in the table but do have the option.
    const bool has_crf = av_opt_find(encoder->priv_data, "crf", nullptr, 0, 0) != nullptr;
    // With no wish from the user and no rule, the encoder keeps its own defaults.
    if (quality.empty() && rule == nullptr) return;
    if (!quality.empty() && rule == nullptr && !has_crf)
        throw Failure(exit_usage, "--quality: " + name +
                                      (lossless_only(encoder->codec) ? " is lossless and has no quality setting"
                                                                     : " has no quality setting brimbox knows"));
    // rule can't be null when quality is empty: the early return above has taken that case.
    const std::string text = quality.empty() ? rule->default_value : quality;
    const auto value = parse_decimal(text);
    if (!value || *value < 0)
        throw Failure(exit_usage, "--quality " + text + ": expected a number, 0 or more (lower is better)");
    if (rule != nullptr && rule->qscale) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        // FFmpeg holds a fixed quantiser in lambda units of 118 a step, rounded here to the
        // nearest whole number: quality 3 gives 354 + 0.5, stored as 354.
        encoder->global_quality = static_cast<int>(FF_QP2LAMBDA * *value + 0.5);
        return;
    }
    av_dict_set(options, "crf", text.c_str(), 0);
    if (name == "libvpx-vp9" || name == "libaom-av1") encoder->bit_rate = 0; // constant quality, no bit-rate cap
}

// ---- Output -------------------------------------------------------------------

struct Output {
    OutputFile file;
    Codec encoder;
    int video = -1;               // the output stream of the rendered video
    std::vector<int> stream_map;  // input stream index to output stream index, -1 when left out
};

// Chooses container and encoder, starts the encoder, lays out the streams and writes the header.
// The order matters: the encoder must be open before its parameters are copied to the stream, and
// all streams must exist before the header is written. The temporary file is opened near the end,
// so a wrong option fails before FFmpeg writes anything.
Output open_output(const VideoJob& job, const Input& in, const AtomicFile& temporary)
{
    const std::string& path = job.output;
    // The choice rests on the extension alone; the file itself is not opened for it.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr)
        throw Failure(exit_usage, "OUT " + path + ": cannot tell the container from the name; end it in .mp4, "
                                                  ".mkv, .mov, .webm or another video extension");
    // Muxers with this flag do their own file handling and have no single handle for avio_open to
    // fill. The image sequence muxer, chosen for names such as out.jpg, is one.
    if (format->flags & AVFMT_NOFILE)
        throw Failure(exit_usage, "OUT " + path + ": a video is written to one video file such as .mp4 or .mkv, "
                                                  "not to pictures");
    Output out;
    AVFormatContext* raw = nullptr;
    int error = avformat_alloc_output_context2(&raw, format, nullptr, path.c_str());
    if (error < 0) throw Failure(exit_output, "cannot write " + path + ": " + av_error(error));
    // Handed over before anything else can throw. raw stays as a plain alias for the rest of the
    // function.
    out.file.reset(raw);
    av_dict_copy(&raw->metadata, in.file->metadata, 0);

    const AVStream* source = in.stream();
    const AVCodecParameters* par = source->codecpar;
    const AVCodec* codec = choose_encoder(format, job.codec, path);
    const auto input_format = static_cast<AVPixelFormat>(par->format);
    const bool alpha = has_alpha(input_format);
    out.encoder.reset(allocated(avcodec_alloc_context3(codec)));
    AVCodecContext* enc = out.encoder.get();
    enc->width = par->width;
    enc->height = par->height;
    enc->pix_fmt = choose_pixel_format(codec, input_format, alpha, par->width, par->height);
    if (alpha && !has_alpha(enc->pix_fmt))
        std::cerr << "brimbox: note: " << codec->name << " stores no alpha; the output is opaque "
                  << "(ffv1 or png in .mkv, or prores_ks in .mov, keep it)\n";
    enc->time_base = source->time_base; // timestamps carried over exactly
    enc->framerate = av_guess_frame_rate(in.file.get(), in.file->streams[in.video], nullptr);
    enc->sample_aspect_ratio = av_guess_sample_aspect_ratio(in.file.get(), in.file->streams[in.video], nullptr);
    // The colour tags are copied because conversion to YUV in take() reads them back from the
    // encoder context; tags and pixels thus agree.
    enc->color_range = par->color_range;
    enc->colorspace = par->color_space;
    enc->color_primaries = par->color_primaries;
    enc->color_trc = par->color_trc;
    enc->chroma_sample_location = par->chroma_location;
    // RGB made into YUV has no matrix of its own: it gets BT.709 in video range, and says so.
    if (is_rgb(input_format) && !is_rgb(enc->pix_fmt)) {
        enc->colorspace = AVCOL_SPC_BT709;
        enc->color_range = AVCOL_RANGE_MPEG;
    }
    // An RGB output has no YUV matrix or reduced range, so the tags copied from a YUV input would
    // describe it wrongly.
    if (is_rgb(enc->pix_fmt)) enc->colorspace = AVCOL_SPC_RGB, enc->color_range = AVCOL_RANGE_UNSPECIFIED;
    // Containers such as MP4 keep the codec's setup data in their header instead of in the
    // packets. The flag must be set before the encoder is opened, which is when that data is made.
    if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    enc->thread_count = 0;
    AVDictionary* options = nullptr;
    set_quality(enc, &options, job.quality);
    error = avcodec_open2(enc, codec, &options);
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it is freed whether or
    // not the opening worked.
    av_dict_free(&options);
    if (error < 0)
        throw Failure(exit_output, "cannot start the " + std::string(codec->name) + " encoder for " + path + ": " +
                                       av_error(error));

    // Starts with every stream left out. For an input of video, a refused subtitle and audio the
    // map becomes 0, -1, 1, since output streams are numbered without gaps.
    out.stream_map.assign(in.file->nb_streams, -1);
    for (unsigned i = 0; i < in.file->nb_streams; ++i) {
        const AVStream* s = in.file->streams[i];
        const bool rendered = static_cast<int>(i) == in.video;
        // The rendered stream is exempt: its input codec doesn't matter, and choose_encoder has
        // already checked the new one.
        if (!rendered && !container_takes(format, s->codecpar->codec_id)) {
            std::cerr << "brimbox: note: stream " << i << " (" << av_get_media_type_string(s->codecpar->codec_type)
                      << ", " << avcodec_get_name(s->codecpar->codec_id) << ") cannot go into " << path
                      << "; left out\n";
            continue;
        }
        AVStream* o = allocated(avformat_new_stream(raw, nullptr));
        out.stream_map[i] = o->index;
        av_dict_copy(&o->metadata, s->metadata, 0);
        o->disposition = s->disposition;
        if (rendered) {
            out.video = o->index;
            // Taken from the open encoder, not from the input, so that the setup data made by
            // avcodec_open2 gets into the header.
            error = avcodec_parameters_from_context(o->codecpar, enc);
            // A request only: avformat_write_header may pick another time base. Packets are
            // therefore rescaled to the stream's actual base just before they are written.
            o->time_base = enc->time_base;
            o->sample_aspect_ratio = enc->sample_aspect_ratio;
            o->avg_frame_rate = s->avg_frame_rate;
            o->r_frame_rate = s->r_frame_rate;
        } else {
            error = avcodec_parameters_copy(o->codecpar, s->codecpar);
            o->codecpar->codec_tag = 0; // the output container's own tag for the codec
            o->time_base = s->time_base;
            o->sample_aspect_ratio = s->sample_aspect_ratio;
            o->avg_frame_rate = s->avg_frame_rate;
        }
        if (error < 0) throw Failure(exit_output, "cannot write " + path + ": " + av_error(error));
    }
    // The data goes to the temporary name, while the context keeps the final path given when it
    // was allocated.
    error = avio_open(&raw->pb, temporary.temporary().c_str(), AVIO_FLAG_WRITE);
    if (error >= 0) error = avformat_write_header(raw, nullptr);
    if (error < 0) throw Failure(exit_output, "cannot write " + path + ": " + av_error(error));
    return out;
}

// ---- Pictures between FFmpeg's frames and the pack's ----------------------------

int sws_colorspace(AVColorSpace space)
{
    // The two enumerations share numbers for common matrices, for example 1 for BT.709 and 9 for
    // BT.2020, so a cast is enough. Unspecified and out-of-range values get swscale's default.
    return space == AVCOL_SPC_UNSPECIFIED || space >= AVCOL_SPC_NB ? SWS_CS_DEFAULT : static_cast<int>(space);
}

constexpr int scaler_flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// Converts between `from` and `to` at one size, reading and writing YUV with
// the matrix and range of `yuv_space` and `full_range`.
SwsContext* scaler(SwsContext* cached, int width, int height, AVPixelFormat from, AVPixelFormat to,
                   AVColorSpace yuv_space, bool full_range, bool into_rgb)
{
    // Returns the cached context when sizes, formats and flags match; otherwise it frees the old
    // one and makes a new one. Callers must therefore release() their pointer first and store the
    // result, or the old context would be freed twice.
    SwsContext* s = sws_getCachedContext(cached, width, height, from, width, height, to, scaler_flags, nullptr,
                                         nullptr, nullptr);
    if (s == nullptr) throw Failure(exit_input, std::string("cannot convert ") + av_get_pix_fmt_name(from) + " to " +
                                                    av_get_pix_fmt_name(to));
    // Set on every call, because matrix and range aren't part of what the cache compares: a stream
    // can change them between frames while its pixel format stays the same.
    const int* matrix = sws_getCoefficients(sws_colorspace(yuv_space));
    // Details in the order (source, source range, destination, destination range); RGB is always full range.
    sws_setColorspaceDetails(s, matrix, into_rgb ? full_range : 1, matrix, into_rgb ? 1 : full_range, 0, 1 << 16,
                             1 << 16);
    return s;
}

// The YUVJ formats mean full range by themselves, even if the range field is unset. Other frames
// without a range count as video range.
bool full_range(const AVFrame* f)
{
    const auto format = static_cast<AVPixelFormat>(f->format);
    return f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// ---- The run ---------------------------------------------------------------------

class Transcoder {
public:
    // Keeps references to job, in and out, so all three must outlive it. shift is in the input
    // video's time base and total is the number of frames the progress display expects. One
    // picture and one encoder frame are allocated here and reused for each frame.
    Transcoder(const VideoJob& job, Input& in, Output& out, int64_t shift, int64_t total)
        : job_(job), in_(in), out_(out), shift_(shift), progress_(job.effect->id, total),
          picture_(in.stream()->codecpar->width, in.stream()->codecpar->height), encoded_(new_frame()),
          packet_(new_packet())
    {
        encoded_->format = out.encoder->pix_fmt;
        encoded_->width = out.encoder->width;
        encoded_->height = out.encoder->height;
        // Format and size must be set first, as the buffer's layout is worked out from them; 0
        // lets FFmpeg choose the alignment.
        const int error = av_frame_get_buffer(encoded_.get(), 0);
        if (error < 0) throw std::bad_alloc();
    }

    // A decoded frame: rendered and encoded when its index lies in the range.
    void take(AVFrame* decoded)
    {
        // Counted before the range test, so frames ahead of the range still advance the index and
        // the pack sees a frame's number in the whole video.
        const int64_t index = decoded_++;
        int64_t pts = decoded->best_effort_timestamp;
        // A frame without a time follows its predecessor: after 1000 with a duration of 40 it gets
        // 1040. The very first one gets 0.
        if (pts == AV_NOPTS_VALUE) pts = last_input_pts_ == AV_NOPTS_VALUE ? 0 : last_input_pts_ + decoded->pkt_duration;
        last_input_pts_ = pts;
        // Taken from the first decoded frame, even one outside the range, so that an effect shows
        // the same moment whether the whole video or a part is rendered.
        if (first_pts_ == AV_NOPTS_VALUE) first_pts_ = pts;
        // Frames outside the range still had to be decoded, since later frames may be built from
        // them, but they skip conversion, rendering and encoding.
        if (index < job_.first || index > job_.last) return;
        // picture_, encoded_ and the encoder were all sized once from the stream's parameters, so
        // a frame of another size has no place to go.
        if (decoded->width != picture_.width || decoded->height != picture_.height)
            throw Failure(exit_input, "cannot read " + job_.input + ": the video changes size at frame " +
                                          std::to_string(index) + ", which brimbox does not follow");

        const auto format = static_cast<AVPixelFormat>(decoded->format);
        const AVColorSpace space = decoded->colorspace;
        to_pack_.reset(scaler(to_pack_.release(), picture_.width, picture_.height, format, AV_PIX_FMT_BGRA, space,
                              full_range(decoded), true));
        // BGRA is packed into a single plane, so the other three pointers stay null; rows follow
        // each other without padding, 4 bytes a pixel.
        uint8_t* planes[4] = {picture_.bgra.data()};
        int strides[4] = {4 * picture_.width};
        sws_scale(to_pack_.get(), decoded->data, decoded->linesize, 0, picture_.height, planes, strides);
        premultiply_pixels(picture_.bgra.data(), picture_.pixel_count());
        // Seconds since the first frame. With a time base of 1/90000, a first time of 3000 and a
        // frame at 183000, this gives 180000 / 90000 = 2.0.
        const double time = static_cast<double>(pts - first_pts_) * av_q2d(in_.stream()->time_base);
        render(*job_.effect, picture_, job_.controls.at(time),
               RenderContext{job_.scale, time, static_cast<double>(index)});
        // Undoes the premultiplication after rendering, because FFmpeg's formats with alpha expect
        // straight colour.
        unpremultiply_pixels(picture_.bgra.data(), picture_.pixel_count());

        AVCodecContext* enc = out_.encoder.get();
        // The encoder may still hold a reference to the previous picture for lookahead or
        // reordering. This gives encoded_ a buffer of its own in that case; without it the next
        // picture would overwrite one still waiting to be encoded.
        int error = av_frame_make_writable(encoded_.get());
        if (error < 0) throw std::bad_alloc();
        from_pack_.reset(scaler(from_pack_.release(), picture_.width, picture_.height, AV_PIX_FMT_BGRA,
                                enc->pix_fmt, enc->colorspace, enc->color_range == AVCOL_RANGE_JPEG, false));
        const uint8_t* source[4] = {picture_.bgra.data()};
        sws_scale(from_pack_.get(), source, strides, 0, picture_.height, encoded_->data, encoded_->linesize);
        // Timestamps as they were, moved to start where the range starts; never repeated.
        int64_t out_pts = pts - shift_;
        // Encoders and muxers need rising times. If two frames both come out at 1000, the second
        // becomes 1001.
        if (last_output_pts_ != AV_NOPTS_VALUE && out_pts <= last_output_pts_) out_pts = last_output_pts_ + 1;
        last_output_pts_ = out_pts;
        encoded_->pts = out_pts;
        encoded_->sample_aspect_ratio = enc->sample_aspect_ratio;
        // Kept under the output time, the one value that comes back on the packet, since packets
        // may leave the encoder later and in another order.
        if (decoded->pkt_duration > 0) durations_[out_pts] = decoded->pkt_duration;
        error = avcodec_send_frame(enc, encoded_.get());
        if (error < 0) throw Failure(exit_output, "cannot encode frame " + std::to_string(index) + ": " + av_error(error));
        // Emptying the encoder after each frame makes room for the next, so avcodec_send_frame has
        // no reason to answer EAGAIN, which would be treated as a failure above.
        drain_encoder();
        progress_.step(++written_);
    }

    // A null frame tells the encoder that no more will come, and the packets it held back are then
    // written. Call it after the last take() and before the trailer; the encoder accepts no frames
    // afterwards.
    void finish_encoding()
    {
        const int error = avcodec_send_frame(out_.encoder.get(), nullptr);
        if (error < 0 && error != AVERROR_EOF) throw Failure(exit_output, "cannot encode: " + av_error(error));
        drain_encoder();
    }

    // The muxer takes over the packet's data and may hold it back to interleave the streams by
    // time. The packet is blank on return, so its time and stream must be set beforehand and it
    // can be reused at once.
    void write(AVPacket* packet)
    {
        const int error = av_interleaved_write_frame(out_.file.get(), packet);
        if (error < 0) throw Failure(exit_output, "cannot write " + job_.output + ": " + av_error(error));
    }

    int64_t written() const { return written_; }
    int64_t decoded() const { return decoded_; }
    Progress& progress() { return progress_; }

private:
    // Writes what the encoder has ready, which may be no packet or several for one frame. EAGAIN
    // means it wants another frame, and EOF that flushing is complete; both end the loop normally.
    void drain_encoder()
    {
        AVCodecContext* enc = out_.encoder.get();
        while (true) {
            const int error = avcodec_receive_packet(enc, packet_.get());
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            if (error < 0) throw Failure(exit_output, "cannot encode: " + av_error(error));
            // Encoders leave the duration out; the muxer needs it for the last frame.
            if (const auto d = durations_.find(packet_->pts); d != durations_.end()) {
                // A duration set by the encoder is kept. The entry is erased either way, so the
                // map holds little more than the frames still inside the encoder.
                if (packet_->duration == 0) packet_->duration = d->second;
                durations_.erase(d);
            }
            packet_->stream_index = out_.video;
            // For example, time 3 in a base of 1/25 becomes 1536 if the muxer chose 1/12800.
            av_packet_rescale_ts(packet_.get(), enc->time_base, out_.file->streams[out_.video]->time_base);
            write(packet_.get());
        }
    }

    const VideoJob& job_;
    Input& in_;
    Output& out_;
    int64_t shift_;
    Progress progress_;
    Frame picture_;
    FramePtr encoded_;
    PacketPtr packet_;
    // Both start empty and are made with the first frame in range, when its actual pixel format is
    // known.
    Scaler to_pack_, from_pack_;
    std::map<int64_t, int64_t> durations_;
    int64_t decoded_ = 0, written_ = 0;
    // All in the input video's time base. AV_NOPTS_VALUE marks that no frame has been seen or
    // written yet.
    int64_t first_pts_ = AV_NOPTS_VALUE, last_input_pts_ = AV_NOPTS_VALUE, last_output_pts_ = AV_NOPTS_VALUE;
};

} // namespace

// A name ending in .png, in any case, settles it without opening the file. Otherwise the content
// decides: a PNG signature means a picture. A file that can't be opened or has fewer than 8 bytes
// counts as video.
bool is_video_file(const std::string& path)
{
    if (lower(path).ends_with(".png")) return false;
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    return !(file.read(signature, sizeof signature) && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0);
}

int64_t render_video(const VideoJob& requested)
{
    // FFmpeg's own messages would repeat ours in its words; brimbox reports every failure itself.
    av_log_set_level(AV_LOG_QUIET);
    // A copy, because last is cut to the real frame count below; the Transcoder refers to this
    // copy.
    VideoJob job = requested;
    const std::vector<int64_t> times = scan_frame_times(job.input);
    const int64_t count = static_cast<int64_t>(times.size());
    // Also catches a video without packets, where count is 0. Past this point times has at least
    // one entry, so times.front() exists.
    if (job.first >= count)
        throw Failure(exit_usage, "--frames " + std::to_string(job.first) + ":" + std::to_string(job.last) +
                                      ": " + job.input + " has " + std::to_string(count) + " frames (0 to " +
                                      std::to_string(count - 1) + ")");
    // INT64_MAX stands for a range with no upper end, so cutting it down is no surprise and gets
    // no note.
    if (job.last != INT64_MAX && job.last >= count)
        std::cerr << "brimbox: note: " << job.input << " has " << count << " frames; rendering " << job.first << ":"
                  << count - 1 << "\n";
    job.last = std::min(job.last, count - 1);
    const bool whole = job.first == 0 && job.last == count - 1;

    Input in = open_input(job.input);
    Codec decoder = open_decoder(in, job.input);
    // Closed right away because FFmpeg opens the temporary file itself, by name, in open_output.
    // Only commit(), after everything else has succeeded, completes the output.
    AtomicFile file(job.output);
    file.close();
    Output out = open_output(job, in, file);

    // A range keeps the other streams' packets of its own span of time, moved
    // with the video to start where the whole video started.
    const AVRational video_base = in.stream()->time_base;
    // For frames 50 to 99 of a video that starts at 0 with a base of 1/25, start and shift are
    // both 50. If the video started at 10, start would be 60 and shift still 50, so the output
    // would begin at 10 like the input.
    const int64_t start = times[job.first], shift = times[job.first] - times.front();
    // The span is half open: it ends where the first frame after the range begins. A range up to
    // the last frame has no end, so sound that runs on after the picture is kept.
    const int64_t end = job.last + 1 < count ? times[job.last + 1] : INT64_MAX;
    Transcoder run(job, in, out, shift, job.last - job.first + 1);

    PacketPtr packet = new_packet();
    FramePtr decoded = new_frame();
    // Passes each finished frame to the Transcoder, in display order. Used after every video
    // packet and once more when the decoder is flushed.
    auto receive_frames = [&] {
        while (true) {
            const int error = avcodec_receive_frame(decoder.get(), decoded.get());
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            if (error < 0) throw Failure(exit_input, "cannot decode the video of " + job.input + ": " + av_error(error));
            run.take(decoded.get());
            av_frame_unref(decoded.get());
        }
    };
    int error = 0;
    int64_t damaged = 0;
    while ((error = av_read_frame(in.file.get(), packet.get())) >= 0) {
        const int i = packet->stream_index;
        if (i == in.video) {
            // A damaged packet costs its frame, as in any player; the rest decodes on.
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent == AVERROR_INVALIDDATA) ++damaged;
            else if (sent < 0)
                throw Failure(exit_input, "cannot decode the video of " + job.input + ": " + av_error(sent));
            // Taking out all ready frames leaves the decoder room for the next packet; otherwise
            // avcodec_send_packet could answer EAGAIN, which counts as a failure here.
            receive_frames();
        } else if (out.stream_map[i] >= 0) {
            const AVRational base = in.file->streams[i]->time_base;
            const int64_t t = packet_time(packet.get());
            // Brought into the video's time base to be compared with start and end: 96000 in
            // 1/48000 is 50 in 1/25. A packet without a time is placed at the start of the range.
            const int64_t at = t == AV_NOPTS_VALUE ? start : av_rescale_q(t, base, video_base);
            // A whole video skips the time test, so packets from before the first frame are copied
            // too.
            if (whole || (at >= start && at < end)) {
                if (!whole) {
                    // The same shift in this stream's own unit: 50 in 1/25 is 96000 in 1/48000, so
                    // the packet at 96000 moves to 0 together with frame 50.
                    const int64_t moved = av_rescale_q(shift, video_base, base);
                    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= moved;
                    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= moved;
                }
                packet->stream_index = out.stream_map[i];
                // The byte position in the input file has no meaning in the output; -1 marks it as
                // unknown.
                packet->pos = -1;
                av_packet_rescale_ts(packet.get(), base, out.file->streams[out.stream_map[i]]->time_base);
                run.write(packet.get());
            }
        }
        // Frees packets that were decoded or left out. Those given to write() are already blank,
        // and releasing them again does nothing.
        av_packet_unref(packet.get());
    }
    if (error != AVERROR_EOF) throw Failure(exit_input, "cannot read " + job.input + ": " + av_error(error));
    // A null packet starts the flush. The decoder then hands over the frames it held for
    // reordering or threading, and these must reach the encoder before it is flushed in turn.
    avcodec_send_packet(decoder.get(), nullptr);
    receive_frames();
    run.finish_encoding();
    // Checked before the trailer and commit, so an input whose frames all failed to decode ends in
    // an error and not in an empty video.
    if (run.written() == 0)
        throw Failure(exit_input, "cannot read " + job.input + ": no frame of its video could be decoded");
    error = av_write_trailer(out.file.get());
    // Closing writes out what is still buffered, so a full disk may show up only here. It must
    // come before commit(), and it sets pb to null so that CloseOutput doesn't close the file a
    // second time.
    if (error >= 0) error = avio_closep(&out.file->pb);
    if (error < 0) throw Failure(exit_output, "cannot write " + job.output + ": " + av_error(error));
    file.commit();
    // Damaged packets don't make the run fail: the output is already committed when the warning is
    // printed.
    if (damaged > 0)
        std::cerr << "brimbox: warning: " << damaged << " damaged video packets of " << job.input
                  << " could not be decoded; their frames are missing from " << job.output << "\n";
    run.progress().finish("wrote " + job.output + " (" + std::to_string(run.written()) + " frames)");
    return run.written();
}

} // namespace brimbox_cli

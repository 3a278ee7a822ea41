/*
 * Collects the choices for an image and hands them out as an ImageOptions value; clicks leave the
 * panel as signals. The chosen service, with the model stored for it, gives the option rules, and
 * follow_service() applies them to the size label, the quality, the optional fields and the
 * summary line. more_choices_ holds the settings of the folding section, so they can be read and
 * set before build_more() has made the fields; after that the fields write each change back into
 * it. image_options() leaves out what the service does not take, while choices() returns the
 * stored values for keeping.
 */
#include "ui/generation_panel.h"

#include "services/image_sources.h"
#include "ui/tool_tip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

namespace zorblax {
namespace {

// Each row of the service list carries its key and its availability, so selected_service() can
// rebuild the entry from the row alone, without reading the label, which differs between a locked
// and a usable service.
constexpr int kServiceRole = Qt::UserRole;
constexpr int kAvailableRole = Qt::UserRole + 1;
// The length alone does not make a seed valid: 4294967296 also has ten digits but is one too
// large, which is why options_problem() still parses the text.
constexpr int kSeedLength = 10;  ///< digits of the largest seed, 4294967295
constexpr int kMinSide = 1;      ///< the custom size's fields
constexpr int kMaxSide = 4096;

// The length is passed along with the pointer, so the key needs no terminating zero. Writing and
// searching rows both go through here, which keeps the stored and the sought value the same type
// and so comparable.
QVariant key_data(ServiceId id) { return QString::fromUtf8(id.key().data(), qsizetype(id.key().size())); }

}  // namespace

GenerationPanel::GenerationPanel(QWidget* parent)
    : QWidget(parent),
      service_combo_(new QComboBox(this)),
      format_combo_(new QComboBox(this)),
      size_combo_(new QComboBox(this)),
      size_label_(new QLabel(this)),
      count_spin_(new QSpinBox(this)),
      more_button_(new QToolButton(this)),
      generate_btn_(new QPushButton(QStringLiteral("Generate Image"), this)),
      queue_btn_(new QPushButton(QStringLiteral("Add to Queue"), this)),
      zorblax_btn_(new QPushButton(QStringLiteral("Zorblax Me!"), this)),
      summary_label_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* options = new QGroupBox(QStringLiteral("Generation Options"), this);
    // Kept in a member because build_more() adds the folding section later, as row 2 under the two
    // rows filled here.
    auto* grid = options_grid_ = new QGridLayout(options);
    grid->setContentsMargins(10, 5, 10, 5);
    grid->setHorizontalSpacing(5);
    // Two rows hold what most clicks change (service and format; size and count), so
    // Generate Image stays in view on a 768-pixel screen; the rest opens on demand.
    grid->addWidget(new QLabel(QStringLiteral("Service:"), options), 0, 0);
    auto* service_row = new QHBoxLayout;
    service_row->addWidget(service_combo_, 1);
    service_row->addSpacing(10);
    service_row->addWidget(new QLabel(QStringLiteral("Format:"), options));
    service_row->addWidget(format_combo_);
    grid->addLayout(service_row, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:"), options), 1, 0);
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(size_combo_);
    size_row->addWidget(size_label_, 1);
    size_row->addWidget(new QLabel(QStringLiteral("Images:"), options));
    size_row->addWidget(count_spin_);
    more_button_->setText(QStringLiteral("More Options"));
    more_button_->setCheckable(true);
    more_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more_button_->setArrowType(Qt::RightArrow);
    size_row->addWidget(more_button_);
    grid->addLayout(size_row, 1, 1);
    grid->setColumnStretch(1, 1);

    // Filled before the signals are connected, so follow_service() does not run while the service
    // list is still empty. The shape travels as an int in the row's data and is cast back to
    // ImageShape wherever it is read.
    for (const ShapeChoice& shape : image_shapes()) {
        size_combo_->addItem(QString::fromUtf8(shape.label), static_cast<int>(shape.shape));
    }
    count_spin_->setRange(1, 4);
    count_spin_->setAccessibleName(QStringLiteral("Images per click"));
    new ToolTip(count_spin_, QStringLiteral("Images per click: each is saved and kept"));
    // What most clicks do not need opens on demand, so Generate Image stays in view
    // on small screens; its fields are built the first time it opens.
    connect(more_button_, &QToolButton::toggled, this, [this](bool open) {
        // Building comes first, since more_ is null until then. On closing, the fields are only
        // hidden and keep their contents.
        if (open) build_more();
        if (more_) more_->setVisible(open);
        more_button_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    connect(service_combo_, &QComboBox::currentIndexChanged, this, &GenerationPanel::follow_service);
    connect(service_combo_, &QComboBox::currentIndexChanged, this, [this] {
        // Clearing and refilling the list moves the current row several times. The flag holds back
        // those passing changes, and set_service_availability() reports the end result itself.
        if (!rebuilding_) tell_service_chosen();
    });
    connect(format_combo_, &QComboBox::currentIndexChanged, this, &GenerationPanel::follow_service);
    connect(size_combo_, &QComboBox::currentIndexChanged, this, &GenerationPanel::follow_service);
    service_combo_->setEditable(false);
    // Every service counts as usable until the owner calls this again with a real check.
    set_service_availability([](KeyedService) { return true; });
    // Nobody can be connected to service_chosen during construction, so this is the silent
    // starting point: the first signal a listener gets names this service as the previous one.
    chosen_ = selected_service().id;
    format_combo_->setEditable(false);
    format_combo_->addItem(QStringLiteral("PNG"), QStringLiteral("png"));
    format_combo_->addItem(QStringLiteral("JPG"), QStringLiteral("jpg"));
    layout->addWidget(options);
    follow_service();

    auto* generation = generation_box_ = new QGroupBox(QStringLiteral("Generation"), this);
    auto* generation_layout = new QVBoxLayout(generation);
    generation_layout->setContentsMargins(10, 5, 10, 5);
    generation_layout->setSpacing(4);
    auto* buttons = new QHBoxLayout;
    generation_layout->addLayout(buttons);
    // One row, so that all three stay in view on a 768-pixel screen: Generate Image
    // widest, Add to Queue small beside it, then Zorblax Me!.
    buttons->setSpacing(6);
    buttons->addWidget(generate_btn_, 2);
    buttons->addWidget(queue_btn_);
    buttons->addWidget(zorblax_btn_, 1);
    new ToolTip(queue_btn_, QStringLiteral("Add the prompt with these choices to the Queue tab (Ctrl+Shift+Enter)"));
    new ToolTip(generate_btn_, QStringLiteral("Generate an image using the current prompt and selected service"));
    new ToolTip(zorblax_btn_,
                QStringLiteral("Clear prompt and generate a random image with random domain and style"));
    // Choices kept from an earlier run change what a click makes: this line says so.
    summary_label_->setWordWrap(true);
    summary_label_->hide();
    generation_layout->addWidget(summary_label_);
    layout->addWidget(generation);
    // The count changes neither the size nor the rules, so refreshing the summary is enough here;
    // the size, format and service lists go through follow_service().
    connect(count_spin_, &QSpinBox::valueChanged, this, &GenerationPanel::show_summary);
    show_summary();
    connect(generate_btn_, &QPushButton::clicked, this, &GenerationPanel::generate_requested);
    connect(queue_btn_, &QPushButton::clicked, this, &GenerationPanel::queue_requested);
    connect(zorblax_btn_, &QPushButton::clicked, this, &GenerationPanel::zorblax_requested);
}

// Both setters work out the Zorblax button from the two flags together, so they may be called in
// either order: ending the busy state does not enable the button while Zorblax is unavailable. Add
// to Queue is left alone, so prompts can still be queued during a run.
void GenerationPanel::set_busy(bool busy) {
    busy_ = busy;
    generate_btn_->setEnabled(!busy_);
    zorblax_btn_->setEnabled(!busy_ && zorblax_available_);
}

void GenerationPanel::set_zorblax_available(bool available) {
    zorblax_available_ = available;
    zorblax_btn_->setEnabled(!busy_ && zorblax_available_);
}

bool GenerationPanel::generate_enabled() const { return generate_btn_->isEnabled(); }
bool GenerationPanel::zorblax_enabled() const { return zorblax_btn_->isEnabled(); }

// A row is kept only when both id and availability match. If the chosen service was usable and its
// key is now refused, its new entry differs from the old one, keep stays 0 and the first service
// is chosen. Clearing the list also drops the tooltips stored in its rows, so
// set_service_tooltip() has to be called again afterwards.
void GenerationPanel::set_service_availability(const std::function<bool(KeyedService credential)>& usable) {
    // Read before clear(), which leaves no current row to ask.
    const ServiceEntry current = selected_service();
    rebuilding_ = true;
    service_combo_->clear();
    int keep = 0;
    for (const ServiceDescription& service : registered_services()) {
        // The check is asked only about services that need a key; the others are available without
        // it.
        const bool available = !service.needs_key() || usable(service.credential);
        const ServiceEntry entry{service.id, available};
        if (entry == current) keep = service_combo_->count();
        service_combo_->addItem(QString::fromUtf8(available ? service.label : service.locked_label));
        const int row = service_combo_->count() - 1;
        service_combo_->setItemData(row, key_data(service.id), kServiceRole);
        service_combo_->setItemData(row, available, kAvailableRole);
    }
    service_combo_->setCurrentIndex(keep);
    rebuilding_ = false;
    // Called after the flag is reset and the final row is set, so listeners hear of at most one
    // change per rebuild, and of none when the same service is still chosen.
    tell_service_chosen();
}

// Compares with the service last reported rather than the last row, so a rebuild that ends on the
// same id stays silent. With A reported and B now chosen, it emits (A, B) and remembers B. chosen_
// is updated before the signal goes out, so a slot that changes the service again gets B as the
// previous one.
void GenerationPanel::tell_service_chosen() {
    const ServiceId now = selected_service().id;
    if (service_combo_->currentIndex() < 0 || now == chosen_) return;
    const ServiceId previous = std::exchange(chosen_, now);
    emit service_chosen(previous, now);
}

// A service without a row is ignored. An empty text is stored as an invalid QVariant, which takes
// the tooltip away instead of leaving an empty string in the row.
void GenerationPanel::set_service_tooltip(ServiceId id, const QString& text) {
    const int row = service_combo_->findData(key_data(id), kServiceRole);
    if (row >= 0) service_combo_->setItemData(row, text.isEmpty() ? QVariant() : QVariant(text), Qt::ToolTipRole);
}

// Without a current row this returns a default entry, whose available flag is true, so callers
// that must tell the two apart have to look at the combo's index, as tell_service_chosen() does. A
// key that service_from_key() does not know becomes a default ServiceId.
ServiceEntry GenerationPanel::selected_service() const {
    const int index = service_combo_->currentIndex();
    if (index < 0) return {};
    const std::string key = service_combo_->itemData(index, kServiceRole).toString().toStdString();
    return {service_from_key(key).value_or(ServiceId()), service_combo_->itemData(index, kAvailableRole).toBool()};
}

// A locked row with the right id is passed over, so the choice stays as it was and the result is
// false. On success the index change runs follow_service() and reports the new service; choosing
// the row that is already current returns true without either.
bool GenerationPanel::select_service(ServiceId id) {
    for (int i = 0; i < service_combo_->count(); ++i) {
        if (service_combo_->itemData(i, kServiceRole) == key_data(id) &&
            service_combo_->itemData(i, kAvailableRole).toBool()) {
            service_combo_->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

std::string GenerationPanel::file_format() const { return format_combo_->currentData().toString().toStdString(); }

// The model is remembered per service, so it may be set for one that is not chosen and takes
// effect when that one is. The refresh matters when it is the current one, since its rules may
// just have changed.
void GenerationPanel::set_service_model(ServiceId id, const std::string& model) {
    models_[id] = model;
    follow_service();
}

// Worked out anew on each call from the current service and its stored model, so there is no
// cached copy to keep in step. A service with no stored model is looked up with an empty one.
ServiceOptionRules GenerationPanel::selected_rules() const {
    const ServiceId id = selected_service().id;
    const auto model = models_.find(id);
    return option_rules(id, model == models_.end() ? std::string() : model->second);
}

// The value for sending. The custom sides are filled in for any shape, and mean something only
// with ImageShape::Custom. Transparency needs both the service's support and the PNG format, so
// switching to JPG drops it here while the stored choice remains.
ImageOptions GenerationPanel::image_options() const {
    const ServiceOptionRules rules = selected_rules();
    ImageOptions options;
    options.shape = static_cast<ImageShape>(size_combo_->currentData().toInt());
    options.custom_width = more_choices_.custom_width;
    options.custom_height = more_choices_.custom_height;
    options.count = count_spin_->value();
    // What the service does not take is not sent.
    if (rules.seed) options.seed = parse_seed(more_choices_.seed.trimmed().toStdString());
    if (rules.negative_prompt) options.negative_prompt = more_choices_.negative_prompt.trimmed().toStdString();
    if (!rules.qualities.empty()) options.quality = more_choices_.quality.toStdString();
    options.transparent = transparent_offered(rules) && more_choices_.transparent;
    return options;
}

// The seed text is checked first because image_options() turns an unreadable seed into no seed,
// which would then pass as a wish for a random one. A seed the service does not take is not
// checked, as it is not sent.
QString GenerationPanel::options_problem() const {
    const QString seed = more_choices_.seed.trimmed();
    if (selected_rules().seed && !seed.isEmpty() && !parse_seed(seed.toStdString())) {
        return QStringLiteral("The seed must be a whole number from 0 to 4294967295, or empty for a random one.");
    }
    // The namespace is spelled out because the member of the same name hides the free function.
    return QString::fromStdString(zorblax::options_problem(selected_rules(), image_options()));
}

// Differs from image_options() in skipping the rules and in leaving the negative prompt untrimmed,
// so the value can go back through set_choices() under another service without losing what the
// current one does not take.
ImageOptions GenerationPanel::choices() const {
    ImageOptions options;
    options.shape = static_cast<ImageShape>(size_combo_->currentData().toInt());
    options.custom_width = more_choices_.custom_width;
    options.custom_height = more_choices_.custom_height;
    options.count = count_spin_->value();
    options.seed = parse_seed(more_choices_.seed.trimmed().toStdString());
    options.negative_prompt = more_choices_.negative_prompt.toStdString();
    options.quality = more_choices_.quality.toStdString();
    options.transparent = more_choices_.transparent;
    return options;
}

// Choose the service before calling this, since the closing follow_service() clears a quality the
// current service does not offer. A shape missing from the list gives -1 from findData(), raised
// to 0, the first shape; the spin box limits the count to 1 to 4.
void GenerationPanel::set_choices(const ImageOptions& options) {
    size_combo_->setCurrentIndex(std::max(0, size_combo_->findData(static_cast<int>(options.shape))));
    count_spin_->setValue(options.count);
    MoreChoices more;
    more.seed = options.seed ? QString::number(*options.seed) : QString();
    more.custom_width = options.custom_width;
    more.custom_height = options.custom_height;
    more.negative_prompt = QString::fromStdString(options.negative_prompt);
    more.quality = QString::fromStdString(options.quality);
    more.transparent = options.transparent;
    set_more_choices(more);
}

// Changes one value in a copy and passes it through set_more_choices(), so the stored seed, the
// field if built, and the summary stay in step.
void GenerationPanel::set_seed(std::uint32_t seed) {
    MoreChoices more = more_choices_;
    more.seed = QString::number(seed);
    set_more_choices(more);
}

// Judged by the rules of the service and model chosen at the time of the call, so those must be
// set first. Changes gather in a local copy that is applied once at the end. What the service does
// not take is skipped and left out of the returned names, and the earlier choice stays.
QStringList GenerationPanel::restore_options(const std::string& size, std::optional<std::int64_t> seed,
                                             const std::string& negative_prompt, const std::string& quality) {
    QStringList restored;
    const ServiceOptionRules rules = selected_rules();
    MoreChoices more = more_choices_;
    // "1344x768" splits into 1344 and 768. A text without exactly two parts leaves both flags
    // false, so the size is skipped and the other options are still restored.
    const QStringList sides = QString::fromStdString(size).split(QLatin1Char('x'));
    bool wide_ok = false, high_ok = false;
    const int width = sides.size() == 2 ? sides[0].toInt(&wide_ok) : 0;
    const int height = sides.size() == 2 ? sides[1].toInt(&high_ok) : 0;
    if (wide_ok && high_ok && width > 0 && height > 0) {
        // The shape whose size on this service is the one in the file, else Custom.
        int row = -1;
        // The image records pixels, not a shape, so each shape is turned into the size this
        // service would be asked for and compared. Custom is passed over because its size would
        // come from the default sides of a fresh ImageOptions.
        for (int i = 0; i < size_combo_->count() && row < 0; ++i) {
            ImageOptions shaped;
            shaped.shape = static_cast<ImageShape>(size_combo_->itemData(i).toInt());
            if (shaped.shape == ImageShape::Custom) continue;
            const RequestedSize asked = requested_size(rules, shaped);
            if (asked.width == width && asked.height == height) row = i;
        }
        ImageOptions custom;
        custom.shape = ImageShape::Custom;
        custom.custom_width = width;
        custom.custom_height = height;
        // A size the service cannot make is left alone: the next click would be refused.
        if (row < 0 && rules.custom_size() && zorblax::options_problem(rules, custom).empty()) {
            row = size_combo_->findData(static_cast<int>(ImageShape::Custom));
            more.custom_width = width;
            more.custom_height = height;
        }
        if (row >= 0) {
            size_combo_->setCurrentIndex(row);
            restored << QStringLiteral("size");
        }
    }
    // The seed arrives as a signed 64-bit number, so both ends are checked before it is taken: -1
    // and 4294967296 are refused, while 0 and 4294967295 are accepted.
    if (seed && *seed >= 0 && *seed <= std::int64_t{std::numeric_limits<std::uint32_t>::max()} && rules.seed) {
        more.seed = QString::number(*seed);
        restored << QStringLiteral("seed");
    }
    if (!negative_prompt.empty() && rules.negative_prompt) {
        more.negative_prompt = QString::fromStdString(negative_prompt);
        restored << QStringLiteral("negative prompt");
    }
    if (std::find(rules.qualities.begin(), rules.qualities.end(), quality) != rules.qualities.end()) {
        more.quality = QString::fromStdString(quality);
        restored << QStringLiteral("quality");
    }
    set_more_choices(more);
    return restored;
}

// Reads the size from size_label_, so the label must be up to date first; follow_service() sets it
// before calling show_summary(). A seed the service does not take is already missing from
// image_options() and so is not mentioned.
QString GenerationPanel::click_summary() const {
    const ImageOptions options = image_options();
    const ImageOptions defaults;
    const bool other_size = options.shape != defaults.shape;
    if (options.count == defaults.count && !other_size && !options.seed) return {};
    QString text = options.count == 1 ? QStringLiteral("A click makes 1 image")
                                      : QStringLiteral("A click makes %1 images").arg(options.count);
    if (other_size) text += QStringLiteral(" of ") + size_label_->text();
    if (options.seed) {
        // Several images take the seeds that follow, as the service counts them (wrapping).
        const std::uint32_t last = *options.seed + static_cast<std::uint32_t>(options.count - 1);
        text += options.count == 1 ? QStringLiteral(" with seed %1").arg(*options.seed)
                                   : QStringLiteral(" with seeds %1 to %2").arg(*options.seed).arg(last);
    }
    return text + QLatin1Char('.');
}

void GenerationPanel::show_summary() {
    const QString text = click_summary();
    summary_label_->setText(text);
    summary_label_->setVisible(!text.isEmpty());
}

// The panel keeps using its pointers to the buttons and the summary line after the move, so
// set_busy() and show_summary() work as before. The box must therefore exist for as long as those
// are called.
QWidget* GenerationPanel::take_generation_box() {
    // Left with this parent until the caller's layout takes it: a widget without a
    // parent would leave the window's Tab order and join it again at the end.
    layout()->removeWidget(generation_box_);
    return generation_box_;
}

bool GenerationPanel::transparent_offered(const ServiceOptionRules& rules) const {
    return rules.transparent && file_format() == "png";
}

// The one way in for choices set by code. The values are first cut to the limits of the fields, so
// the result is the same whether or not the fields exist: a width of 5000 becomes 4096 and 0
// becomes 1.
void GenerationPanel::set_more_choices(const MoreChoices& choices) {
    more_choices_ = choices;
    // As the fields take them.
    more_choices_.seed.truncate(kSeedLength);
    more_choices_.custom_width = std::clamp(choices.custom_width, kMinSide, kMaxSide);
    more_choices_.custom_height = std::clamp(choices.custom_height, kMinSide, kMaxSide);
    if (more_) {
        // Each field tells its value back on change: the same one.
        const MoreChoices shown = more_choices_;
        // Setting a field runs its change handler, and those of the sides call follow_service()
        // midway, which may alter more_choices_. The copy keeps the full set together until it is
        // put back below. The quality list is not set here; follow_service() refills it.
        seed_edit_->setText(shown.seed);
        width_spin_->setValue(shown.custom_width);
        height_spin_->setValue(shown.custom_height);
        negative_edit_->setText(shown.negative_prompt);
        transparent_check_->setChecked(shown.transparent);
        more_choices_ = shown;
    }
    follow_service();
}

// Run after a change to the service, model, format, size or custom sides. The label is written
// before the summary that quotes it, and the quality is settled before show_more_rules() looks it
// up in the refilled list.
void GenerationPanel::follow_service() {
    const ServiceOptionRules rules = selected_rules();
    const ImageOptions options = image_options();
    const RequestedSize size = requested_size(rules, options);
    size_label_->setText(QString::fromStdString(size.shown()));
    size_label_->setToolTip(size.note.empty() ? QStringLiteral("The size asked of the service")
                                              : QString::fromStdString("The size asked of the service: " + size.note));
    // A quality the service does not offer falls back to its default.
    if (std::find(rules.qualities.begin(), rules.qualities.end(), more_choices_.quality.toStdString()) ==
        rules.qualities.end()) {
        more_choices_.quality.clear();
    }
    if (more_) show_more_rules(rules);
    show_summary();
}

// Needs the fields built, so follow_service() checks more_ before calling. Fields the service does
// not take are disabled but keep their contents, and their tooltip gives the reason from the
// rules.
void GenerationPanel::show_more_rules(const ServiceOptionRules& rules) {
    // The whole row, its "Custom:" label too, is there only for a custom size.
    more_form_->setRowVisible(custom_row_,
                              static_cast<ImageShape>(size_combo_->currentData().toInt()) == ImageShape::Custom);
    seed_edit_->setEnabled(rules.seed);
    random_seed_->setEnabled(rules.seed);
    seed_from_image_->setEnabled(rules.seed);
    seed_edit_->setToolTip(rules.seed ? QString() : QString::fromStdString(rules.no_seed));
    negative_edit_->setEnabled(rules.negative_prompt);
    negative_edit_->setToolTip(rules.negative_prompt ? QString() : QString::fromStdString(rules.no_negative_prompt));
    {
        // Filling the list changes its choice on the way; the kept one is put back.
        const QSignalBlocker quiet(quality_combo_);
        quality_combo_->clear();
        quality_combo_->addItem(QStringLiteral("Service default"), QString());
        for (const std::string& offered : rules.qualities) {
            quality_combo_->addItem(QString::fromStdString(offered), QString::fromStdString(offered));
        }
        quality_combo_->setCurrentIndex(std::max(0, quality_combo_->findData(more_choices_.quality)));
    }
    quality_combo_->setEnabled(!rules.qualities.empty());
    transparent_check_->setEnabled(transparent_offered(rules));
    transparent_check_->setToolTip(rules.transparent ? QStringLiteral("PNG only")
                                                     : QString::fromStdString(rules.no_transparent));
}

// Runs its body once; later calls return at the first line. The fields are filled from
// more_choices_ before their signals are connected, so the filling does not write back or refresh
// the panel halfway through.
void GenerationPanel::build_more() {
    if (more_) return;
    more_ = new QWidget(this);
    more_->setObjectName(QStringLiteral("more_options"));
    auto* more = more_form_ = new QFormLayout(more_);
    more->setContentsMargins(0, 0, 0, 0);
    seed_edit_ = new QLineEdit(more_);
    seed_from_image_ = new QToolButton(more_);
    width_spin_ = new QSpinBox(more_);
    height_spin_ = new QSpinBox(more_);
    // A widget rather than a bare layout, so that the form can find and hide this row by it.
    custom_row_ = new QWidget(more_);
    negative_edit_ = new QLineEdit(more_);
    quality_combo_ = new QComboBox(more_);
    transparent_check_ = new QCheckBox(QStringLiteral("Transparent background"), more_);
    random_seed_ = new QToolButton(more_);

    auto* seed_row = new QHBoxLayout;
    seed_row->addWidget(seed_edit_, 1);
    random_seed_->setText(QStringLiteral("Random"));
    seed_row->addWidget(random_seed_);
    seed_from_image_->setText(QStringLiteral("From Image"));
    new ToolTip(seed_from_image_, QStringLiteral("Take the seed of the image on show"));
    seed_row->addWidget(seed_from_image_);
    more->addRow(QStringLiteral("Seed:"), seed_row);
    auto* custom = new QHBoxLayout(custom_row_);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->addWidget(width_spin_);
    custom->addWidget(new QLabel(QStringLiteral("x"), custom_row_));
    custom->addWidget(height_spin_);
    custom->addStretch(1);
    more->addRow(QStringLiteral("Custom:"), custom_row_);
    more->addRow(QStringLiteral("Negative:"), negative_edit_);
    more->addRow(QStringLiteral("Quality:"), quality_combo_);
    more->addRow(QString(), transparent_check_);

    // The fields share rows with buttons, so no row label names them for a screen reader.
    seed_edit_->setAccessibleName(QStringLiteral("Seed"));
    width_spin_->setAccessibleName(QStringLiteral("Custom width"));
    height_spin_->setAccessibleName(QStringLiteral("Custom height"));
    seed_edit_->setPlaceholderText(QStringLiteral("Random"));
    seed_edit_->setMaxLength(kSeedLength);
    new ToolTip(seed_edit_, QStringLiteral("Empty: a new random seed for every image. A number from 0 to 4294967295 "
                                           "makes the same image again; several images count up from it."));
    for (QSpinBox* side : {width_spin_, height_spin_}) side->setRange(kMinSide, kMaxSide);
    negative_edit_->setPlaceholderText(QStringLiteral("what the image should not show"));
    seed_edit_->setText(more_choices_.seed);
    width_spin_->setValue(more_choices_.custom_width);
    height_spin_->setValue(more_choices_.custom_height);
    negative_edit_->setText(more_choices_.negative_prompt);
    transparent_check_->setChecked(more_choices_.transparent);
    show_more_rules(selected_rules());

    // From here on the fields hold the choices as they are made.
    connect(seed_edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        more_choices_.seed = text;
        show_summary();
    });
    connect(negative_edit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { more_choices_.negative_prompt = text; });
    // A side can change the size asked for, so the label has to be refreshed as well as the
    // summary; follow_service() does both.
    connect(width_spin_, &QSpinBox::valueChanged, this, [this](int value) {
        more_choices_.custom_width = value;
        follow_service();
    });
    connect(height_spin_, &QSpinBox::valueChanged, this, [this](int value) {
        more_choices_.custom_height = value;
        follow_service();
    });
    connect(quality_combo_, &QComboBox::currentIndexChanged, this,
            [this] { more_choices_.quality = quality_combo_->currentData().toString(); });
    connect(transparent_check_, &QCheckBox::toggled, this, [this](bool on) { more_choices_.transparent = on; });
    connect(random_seed_, &QToolButton::clicked, seed_edit_, &QLineEdit::clear);
    connect(seed_from_image_, &QToolButton::clicked, this, &GenerationPanel::seed_from_image_requested);

    // Tab visits the fields right after More Options, in the order they are shown.
    QWidget* previous = more_button_;
    for (QWidget* field :
         std::initializer_list<QWidget*>{seed_edit_, random_seed_, seed_from_image_, width_spin_, height_spin_,
                                         negative_edit_, quality_combo_, transparent_check_}) {
        setTabOrder(previous, field);
        previous = field;
    }

    options_grid_->addWidget(more_, 2, 0, 1, 2);
    // One of the getters below may build the fields while the section is closed; they then stay
    // hidden until More Options is pressed.
    more_->setVisible(more_button_->isChecked());
}

// This getter and those that follow build the section when needed, so they do not return null and
// cannot be const. They do not open it.
QLineEdit* GenerationPanel::seed_edit() {
    build_more();
    return seed_edit_;
}

QToolButton* GenerationPanel::seed_from_image_button() {
    build_more();
    return seed_from_image_;
}

QSpinBox* GenerationPanel::width_spin() {
    build_more();
    return width_spin_;
}

QSpinBox* GenerationPanel::height_spin() {
    build_more();
    return height_spin_;
}

QLineEdit* GenerationPanel::negative_edit() {
    build_more();
    return negative_edit_;
}

QComboBox* GenerationPanel::quality_combo() {
    build_more();
    return quality_combo_;
}

QCheckBox* GenerationPanel::transparent_check() {
    build_more();
    return transparent_check_;
}

}  // namespace zorblax

/*
 * Shows one sector of the card as a hex dump, chosen by slider or number box. Both handlers store
 * the choice in m_nCurrent, bring the other control into line with its signals blocked, and go
 * through ShowSector, which reads the card and refills the list. OnInitDialog must run with the
 * context set, as it takes the number box's range from the device.
 */
#include "pelloria/pages/sectorviewer/sector_viewer_page.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <cstring>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/sectorviewer/sector_dump.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

CSectorViewerPage::CSectorViewerPage(QWidget* parent) : CToolPage(parent) {
  m_list = Place(new QListWidget(this), 0, 25, 345, 173);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(9);
  m_list->setFont(font);
  m_slider = Place(new QSlider(Qt::Horizontal, this), 5, 208, 335, 19);
  // The same 0..1000 scale that SliderToSector and SectorToSlider use.
  m_slider->setRange(0, 1000);
  m_slider->setPageStep(20);
  m_first = Place(new CTransparentStatic(this), 5, 230, 40, 8);
  m_last = Place(new CTransparentStatic(this), 251, 230, 40, 8);
  m_last->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_label = Place(new CTransparentStatic(this), 170, 251, 30, 8);
  m_label->SetText(QStringLiteral("Sector:"));
  m_sector = Place(new QSpinBox(this), 203, 250, 60, 12);
  m_read = Place(new QPushButton(QStringLiteral("Read"), this), 277, 250, 50, 14);
  connect(m_read, &QPushButton::clicked, this, [this] { OnRead(); });
  connect(m_slider, &QSlider::valueChanged, this, [this](int p) { OnSliderMoved(p); });
  connect(m_sector, &QSpinBox::valueChanged, this, [this](int s) { OnSectorChanged(s); });
}

// Selects sector 0 without reading it; the list is filled on Read or when a control moves.
void CSectorViewerPage::OnInitDialog() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  uint32_t count = m_context->device->sectorCount;
  {
    // Changing the range or value could otherwise fire OnSectorChanged and read the card during
    // setup.
    QSignalBlocker block(m_sector);
    // The spin's range is an int's; a card beyond it is viewed up to there.
    m_sector->setRange(0,
                       static_cast<int>(std::min<uint32_t>(count > 0 ? count - 1 : 0, 0x7FFFFFFF)));
    m_sector->setValue(0);
  }
  m_first->SetText(QStringLiteral("0"));
  m_last->SetText(QString::number(count));
  m_nCurrent = 0;
  if (m_context->task->deviceCount <= 0) {
    m_read->setEnabled(false);
    m_sector->setEnabled(false);
  }
}

void CSectorViewerPage::OnRead() {
  ShowSector();
}

void CSectorViewerPage::OnSliderMoved(int position) {
  // A negative m_nCurrent makes both change handlers do nothing.
  if (m_nCurrent < 0) return;
  m_nCurrent = static_cast<int>(SliderToSector(position, m_context->device->sectorCount));
  {
    // The number follows the slider without moving the slider again.
    QSignalBlocker block(m_sector);
    m_sector->setValue(m_nCurrent);
  }
  ShowSector();
}

void CSectorViewerPage::OnSectorChanged(int sector) {
  if (m_nCurrent < 0) return;
  m_nCurrent = sector;
  ShowSector();
  // Without the block the slider's rounding would come back as a new choice: sector 4100 of 8192
  // gives position 500, which stands for sector 4095.
  QSignalBlocker block(m_slider);
  m_slider->setValue(SectorToSlider(static_cast<uint32_t>(sector), m_context->device->sectorCount));
}

void CSectorViewerPage::ShowSector() {
  const CardDevice& card = *m_context->device;
  // The sign is tested first, so a negative number is never cast to a huge sector.
  bool ok = m_nCurrent >= 0 &&
            ReadSectors(card.volume, static_cast<uint32_t>(m_nCurrent), 1, 512, m_buffer) == 1;
  m_list->clear();
  if (!ok) {
    // What the buffer holds is not this sector: nothing is shown for it.
    plat::MessageBox(plat::LoadString(kIdsReadError), m_context->appTitle, plat::kMbIconError);
    return;
  }
  for (const std::string& line : SectorDumpLines(m_buffer)) {
    m_list->addItem(QString::fromLatin1(line.c_str()));
  }
}

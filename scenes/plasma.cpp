// The plasma grid. Three of each cell's four corner colours never change and the fourth
// separates into a column term and a row term, so the grid and the fixed colours are built
// once per extent, the phase terms once per column and row, and the quads go to the GL as one
// vertex array. The values are exactly those of evaluating every corner in immediate mode.
// Depends on: OpenGL, the C math library.
#include "scenes/plasma.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

float plasmaPhase = 5.0f;

namespace {

constexpr double inverse255 = 0.00392156862745098;  // the shade's "/ 255"
constexpr double cellSize = 0.05;

// What depends only on the extents, kept between frames.
struct PlasmaGrid {
    int32_t width = -1, height = -1;  // extents the grid was built for; -1 before the first
    std::vector<float> columnStarts;  // x of each column's left edge, then the last right edge
    std::vector<float> rowStarts;     // y of each row's lower edge, then the last upper edge
    std::vector<float> vertices;      // 4 corners x (x, y, 0) per cell, column by column
    std::vector<float> colours;       // 4 corners x (r, g, b) per cell; corner 1 set per frame
};

// Per-frame terms of corner 1, by column and by row.
struct PhaseTerms {
    std::vector<double> columnWave;      // sin(10x tan phase)
    std::vector<double> columnQuotient;  // x^2 / atan2(phase, x)
    std::vector<double> rowWave;         // cos(10y tan phase)
    std::vector<double> rowQuotient;     // y^2 / cos phase
};

PlasmaGrid grid;
PhaseTerms terms;

}  // namespace

std::vector<float> plasmaCellStarts(int32_t extent) {
    std::vector<float> starts;
    int32_t end = extent / 50;
    float start = static_cast<float>(-(extent / 50));
    while (start < end) {
        starts.push_back(start);
        float next = static_cast<float>(static_cast<double>(start) + cellSize);
        // Far from 0 a float no longer moves by 0.05; stop rather than loop for ever.
        if (next == start) break;
        start = next;
    }
    if (!starts.empty()) {
        starts.push_back(static_cast<float>(static_cast<double>(starts.back()) + cellSize));
    }
    return starts;
}

namespace {

void putColour(float* colour, double shade) {
    colour[0] = static_cast<float>(shade + 0.1);
    colour[1] = static_cast<float>(shade + 0.5);
    colour[2] = static_cast<float>(shade);
}

void putVertex(float* vertex, float x, float y) {
    vertex[0] = x;
    vertex[1] = y;
    vertex[2] = 0.0f;
}

void buildGrid(int32_t width, int32_t height) {
    grid.width = width;
    grid.height = height;
    grid.columnStarts = plasmaCellStarts(width);
    grid.rowStarts = plasmaCellStarts(height);
    size_t columns = grid.columnStarts.empty() ? 0 : grid.columnStarts.size() - 1;
    size_t rows = grid.rowStarts.empty() ? 0 : grid.rowStarts.size() - 1;
    grid.vertices.assign(columns * rows * 12, 0.0f);
    grid.colours.assign(columns * rows * 12, 0.0f);
    size_t cell = 0;
    for (size_t c = 0; c < columns; c++) {
        float x = grid.columnStarts[c], x2 = grid.columnStarts[c + 1];
        double xd = x;
        for (size_t r = 0; r < rows; r++, cell++) {
            float y = grid.rowStarts[r], y2 = grid.rowStarts[r + 1];
            double yd = y;
            float* vertex = &grid.vertices[cell * 12];
            float* colour = &grid.colours[cell * 12];
            putVertex(vertex, x, y);
            putVertex(vertex + 3, x2, y);
            putVertex(vertex + 6, x2, y2);
            putVertex(vertex + 9, x, y2);
            // Corners 2 to 4 take the cell's lower-left x and y, so cells do not share corner
            // colours: the picture is a grid of small tiles.
            putColour(colour + 3, 1.0 - std::sqrt(std::sin(xd * xd) + std::atan(yd * yd)));
            putColour(colour + 6, 1.0 - std::sqrt(std::cos(xd * xd) + std::atan2(yd * yd, 1.0)));
            putColour(colour + 9, 1.0 - std::sqrt(std::atan(xd * xd) +
                                                  std::atan2(xd * yd, std::exp(std::cos(xd)))));
        }
    }
}

// The phase's share of corner 1: the waves take 10x in single precision, then tan in double.
void computePhaseTerms(double phase) {
    size_t columns = grid.columnStarts.empty() ? 0 : grid.columnStarts.size() - 1;
    size_t rows = grid.rowStarts.empty() ? 0 : grid.rowStarts.size() - 1;
    terms.columnWave.resize(columns);
    terms.columnQuotient.resize(columns);
    terms.rowWave.resize(rows);
    terms.rowQuotient.resize(rows);
    for (size_t c = 0; c < columns; c++) {
        float x = grid.columnStarts[c];
        double xd = x;
        terms.columnWave[c] = std::sin(static_cast<double>(10.0f * x) * std::tan(phase));
        terms.columnQuotient[c] = xd * xd / std::atan2(phase, xd);
    }
    for (size_t r = 0; r < rows; r++) {
        float y = grid.rowStarts[r];
        double yd = y;
        terms.rowWave[r] = std::cos(static_cast<double>(10.0f * y) * std::tan(phase));
        terms.rowQuotient[r] = yd * yd / std::cos(phase);
    }
}

}  // namespace

void drawPlasma(int32_t width, int32_t height, float advance) {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 3.0f);
    if (width != grid.width || height != grid.height) {
        buildGrid(width, height);
    }
    computePhaseTerms(static_cast<double>(plasmaPhase));
    size_t rows = terms.rowWave.size();
    size_t cells = terms.columnWave.size() * rows;
    for (size_t cell = 0; cell < cells; cell++) {
        size_t c = cell / rows, r = cell % rows;
        // Left to right as written; NaN and infinities go to the GL as they are.
        double shade = ((terms.columnWave[c] + terms.rowWave[r]) * 63.5 + 127.0) * inverse255 +
                       1.0 - std::sqrt(terms.columnQuotient[c] - terms.rowQuotient[r]);
        putColour(&grid.colours[cell * 12], shade);
    }
    if (cells > 0) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, grid.vertices.data());
        glColorPointer(3, GL_FLOAT, 0, grid.colours.data());
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(cells * 4));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        // Immediate mode would leave the last corner's colour current; an array leaves it
        // undefined.
        glColor3fv(&grid.colours[cells * 12 - 3]);
    }

    float sum = advance * 0.0002f + plasmaPhase;
    plasmaPhase = sum >= 6.28 ? 0.0f : sum;
    glPopMatrix();
    glFlush();
}

/*
 * Assembles a fixed set of primitives and does the work of each frame on them. Building fills the
 * list and then loads the shader program; drawing sends the stored camera matrix to that program
 * and walks the list in insertion order. Building needs a current GL context and should happen
 * once, since it appends without clearing the list.
 */
#include "scene.h"

#include "arctunnelprimitive.h"
#include "boxprimitive.h"
#include "diskprimitive.h"
#include "toradians.h"
#include "tunnelprimitive.h"
#include "windmillprimitive.h"

#include <glm/gtc/matrix_transform.hpp>

void Scene::build()
{
    const glm::mat4 identity(1.0f);
    const glm::vec3 xAxis(1.0f, 0.0f, 0.0f);
    const glm::vec3 yAxis(0.0f, 1.0f, 0.0f);
    // glm multiplies each new step on the right, so in the chains below the last call acts first
    // on a vertex.
    glm::mat4 translation = glm::rotate(identity, toRadians(-90.0f), xAxis);
    glm::mat4 transform;
    glm::mat4 scale;
    glm::mat4 rotation;

    // Ground, turned from the disk's x-y plane onto y = 0.
    primitives.push_back(std::make_unique<DiskPrimitive>(0.0f, 50.0f, 10));
    primitives.back()->setColor(0.2f, 0.3f, 0.5f, 0.0f);
    primitives.back()->setTransform(translation);

    // The dark ring under the camera's path, just above the ground.
    primitives.push_back(std::make_unique<DiskPrimitive>(9.0f, 11.0f, 25));
    primitives.back()->setColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Without the lift, ring and ground would lie at the same depth and flicker.
    translation = glm::translate(identity, glm::vec3(0.0f, 0.1f, 0.0f));
    transform = glm::rotate(translation, toRadians(-90.0f), xAxis);
    primitives.back()->setTransform(transform);

    translation = glm::translate(identity, glm::vec3(4.2f, 0.0f, 13.0f));
    primitives.push_back(std::make_unique<WindmillPrimitive>(translation));
    translation = glm::translate(identity, glm::vec3(15.0f, 0.0f, -15.0f));
    primitives.push_back(std::make_unique<WindmillPrimitive>(translation));

    translation = glm::translate(identity, glm::vec3(0.0f, 0.0f, -10.0f));
    // The turn below acts before this scale: local z ends up along world x at full length, while
    // height and local x, now along world z, are halved.
    scale = glm::scale(translation, glm::vec3(1.0f, 0.5f, 0.5f));
    rotation = glm::rotate(scale, toRadians(90.0f), yAxis);
    primitives.push_back(std::make_unique<ArcTunnelPrimitive>(rotation));

    translation = glm::translate(identity, glm::vec3(-6.0f, 0.0f, 8.0f));
    // Equal factors for x and z keep the 60-degree turn free of skew; only the height is doubled.
    scale = glm::scale(translation, glm::vec3(0.5f, 2.0f, 0.5f));
    rotation = glm::rotate(scale, toRadians(60.0f), yAxis);
    primitives.push_back(std::make_unique<TunnelPrimitive>(rotation));

    // Three towers; a box scales itself, so each gets only its translation.
    translation = glm::translate(identity, glm::vec3(10.0f, 4.0f, -17.0f));
    primitives.push_back(std::make_unique<BoxPrimitive>(2.0f, 8.0f, 2.0f));
    primitives.back()->setTransform(translation);
    primitives.back()->setColor(0.0f, 0.0f, 1.0f, 0.0f);
    translation = glm::translate(identity, glm::vec3(-15.0f, 4.0f, -10.0f));
    primitives.push_back(std::make_unique<BoxPrimitive>(2.0f, 8.0f, 2.0f));
    primitives.back()->setTransform(translation);
    primitives.back()->setColor(0.0f, 1.0f, 0.0f, 0.0f);
    translation = glm::translate(identity, glm::vec3(13.0f, 4.0f, 8.0f));
    primitives.push_back(std::make_unique<BoxPrimitive>(2.0f, 8.0f, 2.0f));
    primitives.back()->setTransform(translation);
    primitives.back()->setColor(1.0f, 0.0f, 0.0f, 0.0f);

    // Only after every mesh is uploaded.
    effect.load("vertex.glsl", "frag.glsl");
    effect.validate();
}

// Only stores the matrix; it takes effect at the next draw.
void Scene::setCamera(const glm::mat4& m)
{
    camera = m;
}

void Scene::update(float seconds)
{
    for (const auto& primitive : primitives)
        primitive->update(seconds);
}

void Scene::draw()
{
    // Clearing comes before the validity check, so an unusable program gives an empty frame
    // instead of stale pixels.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!effect.isValid())
        return;
    effect.use();
    // Set once per frame for the whole list; each mesh then adds its own model transform.
    effect.setProjectionMatrix(camera);
    for (const auto& primitive : primitives)
        primitive->draw(effect);
    effect.unuse();
}
